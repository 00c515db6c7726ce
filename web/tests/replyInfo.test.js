import { expect, test } from 'vitest'
import { replyInfo } from '../src/api/replyInfo.js'

test.each([
  [{ code: 0, info: '余额不足' }, '余额不足'],
  [{ code: 0, info: '' }, '失败'],
  [{ code: 0 }, '失败'],
  [{ code: 0, info: 42 }, '失败'],
  [{ code: 0, info: null }, '失败'],
  [null, '失败'],
  [undefined, '失败'],
  ['失败了', '失败'],
])('the message of %j is %j', (reply, text) => {
  expect(replyInfo(reply, '失败')).toBe(text)
})
