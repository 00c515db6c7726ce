import { describe, expect, test } from 'vitest'
import { localTime } from '../src/localTime.js'
import { remainingTime } from '../src/remainingTime.js'
import { firstCount } from '../src/pages/dongtai/rules.js'

// A zone away from UTC, so that a time read as UTC shows.
process.env.TZ = 'Asia/Shanghai'

describe('local date and time', () => {
  test('the zone of these tests is not UTC', () => {
    expect(new Date(2027, 0, 1).getTimezoneOffset()).toBe(-480)
  })

  test.each([
    ['date and time', '2027-03-04 05:06:07', [2027, 2, 4, 5, 6, 7]],
    ['"T" and no seconds', '2027-03-04T05:06', [2027, 2, 4, 5, 6, 0]],
    ['digits without padding', '2027-3-4 5:06:07', [2027, 2, 4, 5, 6, 7]],
    ['blanks around it', ' 2027-03-04 05:06:07 ', [2027, 2, 4, 5, 6, 7]],
    ['a date alone: its midnight', '2027-03-04', [2027, 2, 4, 0, 0, 0]],
  ])('%s is read in the local time zone', (_, text, fields) => {
    expect(localTime(text)).toBe(new Date(...fields).getTime())
  })

  test.each([[null], [undefined], [''], ['soon'], ['00:00:00']])('%j is no time', (text) => {
    expect(localTime(text)).toBeNaN()
  })

  test('an expiry and an end time given as a date alone both count to its local midnight', () => {
    const now = new Date(2027, 0, 1, 23, 0, 0).getTime()
    expect(remainingTime('2027-01-02', now)).toBe('1小时0分')
    expect(firstCount('2', 30, '2027-01-02', now)).toBe(3600 - 20)
  })

  test('no end time gives no count, which never acts, and no expiry gives "--"', () => {
    expect(firstCount('3', 30, null)).toBeNaN()
    expect(remainingTime(null)).toBe('--')
  })
})
