import { beforeEach, expect, test, vi } from 'vitest'
import { installBridge } from './support/bridge.js'
import { forgetToasts } from './support/toasts.js'
import { ApiClient } from '../src/req.js'

// The HTTP facility's tables as the native side keeps them: requests until sent, response bodies
// until read or cancelled. Every reply has the given status and a JSON body.
function facility(status) {
  const requests = new Set()
  const bodies = new Set()
  let lastRid = 0
  const take = (table, rid) => {
    if (!table.delete(rid)) throw new Error('no request with id ' + rid)
  }
  const handlers = {
    'plugin:http|fetch': () => (requests.add(++lastRid), lastRid),
    'plugin:http|fetch_send': ({ rid }) => {
      take(requests, rid)
      bodies.add(++lastRid)
      return { status, statusText: '', url: '', headers: [], rid: lastRid }
    },
    'plugin:http|fetch_read_body': ({ rid }) => (take(bodies, rid), btoa('{"code":1}')),
    'plugin:http|fetch_cancel': ({ rid }) => (requests.delete(rid), bodies.delete(rid), null),
  }
  return { handlers, held: () => requests.size + bodies.size }
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('proxy_url', 'http://127.0.0.1:24567')
  forgetToasts()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

test.each([
  ['status 500', 500],
  ['status 200', 200],
])('after 40 requests answered with %s the native side holds none of them', async (_, status) => {
  const { handlers, held } = facility(status)
  installBridge(handlers)
  const client = new ApiClient()
  for (let i = 0; i < 20; i++) {
    await Promise.allSettled([client.get('member/dongtai/list'), client.post('member/index/info', {})])
  }
  expect(held()).toBe(0)
})
