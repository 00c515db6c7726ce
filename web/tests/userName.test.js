import { expect, test } from 'vitest'
import { maskUserName } from '../src/userName.js'

test.each([
  ['13800138000', '138****8000'],
  ['', '****'],
  ['kv', 'kv****'],
  ['abcdefg', 'abc****'],
  ['abcdefgh', 'abc****h'],
  ['张三李四王五赵六', '张三李****六'],
  [undefined, '****'],
])('maskUserName(%j) is %j', (name, masked) => {
  expect(maskUserName(name)).toBe(masked)
})
