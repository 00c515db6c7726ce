import { describe, expect, test } from 'vitest'
import { remainingTime } from '../src/remainingTime.js'

const NOW = new Date(2026, 11, 17, 10, 0, 0).getTime()
// The expiry `seconds` from NOW, written as the service writes it (local time).
function expiryIn(seconds) {
  const at = new Date(NOW + seconds * 1000)
  const two = (value) => String(value).padStart(2, '0')
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`
}

describe('remainingTime', () => {
  test.each([
    [90061, '1天1小时'],
    [86400, '1天0小时'],
    [3600, '1小时0分'],
    [3661, '1小时1分'],
    [61, '1分1秒'],
    [60, '1分0秒'],
    [59, '59秒'],
    [1, '1秒'],
    [0, '0秒'],
    [-3600, '0秒'],
  ])('%i seconds before the expiry give %s', (seconds, text) => {
    expect(remainingTime(expiryIn(seconds), NOW)).toBe(text)
  })

  test('reads the expiry as local time, not UTC', () => {
    expect(remainingTime('2026-12-17 11:00:00', NOW)).toBe('1小时0分')
  })

  test('a part of a second left counts as no whole second', () => {
    expect(remainingTime(expiryIn(1), NOW + 1)).toBe('0秒')
  })

  test.each([[''], [undefined], ['不是日期']])('no readable expiry (%j) gives "--"', (expiry) => {
    expect(remainingTime(expiry, NOW)).toBe('--')
  })
})
