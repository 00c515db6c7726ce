import { expect, test } from 'vitest'
import { readDecimal } from '../src/decimalNumber.js'

test.each([
  [50, 50],
  [0, 0],
  ['100', 100],
  ['12.5', 12.5],
  ['0.5', 0.5],
  ['.5', 0.5],
  ['5.', 5],
  ['007', 7],
  ['+3', 3],
  ['-5', -5],
  ['0', 0],
])('reads %j as %j', (value, number) => {
  expect(readDecimal(value)).toBe(number)
})

test.each([
  '', ' ', 'abc', '0x10', '0X1f', '0b11', '0o17', '1e3', '1E-2', 'Infinity', '-Infinity', 'NaN', ' 12', '12 ', '12abc',
  '1,000', '1_000', '.', '+', '12.5.1', '１２', '٣', Infinity, NaN, null, undefined, true, [12], { valueOf: () => 12 },
])('%j is no decimal number', (value) => {
  expect(readDecimal(value)).toBeNaN()
})
