import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { startStandin } from '../../tests/support/standin/standin.js'
import { TOKEN } from '../../tests/support/standin/catalog.js'
import { fetchCalls } from './support/nativeFetch.js'
import { forgetToasts, shownToasts } from './support/toasts.js'
import { ApiClient, checkReply } from '../src/req.js'

vi.mock('../src/framework/http.js', async () => ({ fetch: (await import('./support/nativeFetch.js')).nativeFetch }))

// The API host name does not resolve: a request only arrives when it went through the proxy.
const API_HOST = 'api.korvane.test'
let standin
let reload

beforeAll(async () => {
  standin = await startStandin({ apiPort: 0, sitePort: 0 })
  vi.stubEnv('VITE_API_HOST', API_HOST)
})
afterAll(async () => {
  await standin.close()
  vi.unstubAllEnvs()
})
beforeEach(() => {
  standin.reset()
  fetchCalls.splice(0)
  localStorage.clear()
  localStorage.setItem('proxy_url', `http://127.0.0.1:${standin.apiPort}`)
  localStorage.setItem('token', TOKEN)
  reload = vi.spyOn(window.location, 'reload').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
  forgetToasts()
})

const lastRequest = () => standin.requests.at(-1)

describe('addresses', () => {
  test.each([
    ['a list query in key order', 'member/jingtai/list', { page: 1, limit: 15, keyword: '', t: '', pid: 0 }, undefined,
      '/v5/member/jingtai/list?page=1&limit=15&keyword=&t=&pid=0'],
    ['form encoding of a search text', 'member/box/list', { page: 2, limit: 15, keyword: '广州 a&b', t: '10', pname: '' }, undefined,
      '/v5/member/box/list?page=2&limit=15&keyword=%E5%B9%BF%E5%B7%9E+a%26b&t=10&pname='],
    ['no parameters: the address ends in "?"', 'member/dongtai/list', undefined, undefined, '/v5/member/dongtai/list?'],
    ['a path with its own query gets a second "?"', 'member/dongtai/getups?isAuto=1', undefined, undefined,
      '/v5/member/dongtai/getups?isAuto=1?'],
    ['an empty version leaves out the segment', 'v5/member/dongtai/list', {}, '', '/v5/member/dongtai/list?'],
  ])('get: %s', async (_, path, params, version, expected) => {
    await new ApiClient().get(path, params, version)
    expect(fetchCalls[0].url).toBe(`http://${API_HOST}${expected}`)
    expect(lastRequest().url).toBe(`http://${API_HOST}${expected}`)
  })

  test('the service reads the value of isAuto as 1 and a question mark', async () => {
    await new ApiClient().get('member/dongtai/getups?isAuto=1')
    expect(new URLSearchParams(lastRequest().query).get('isAuto')).toBe('1?')
  })

  test('post goes to the base URL, the version and the path', async () => {
    await new ApiClient('dynamic').post('member/index/info', {})
    expect(lastRequest()).toMatchObject({ method: 'POST', url: `http://${API_HOST}/v5/member/index/info` })
  })
})

describe('what travels', () => {
  const proxyOf = () => `http://127.0.0.1:${standin.apiPort}`
  const body = { username: '13800138000', password: 'kv123456', phone_code: '', isforce: 1 }

  test.each([
    ['post', (client) => client.post('sign/login', body), 'POST', true, 3000, JSON.stringify(body)],
    ['get', (client) => client.get('member/dongtai/list'), 'GET', true, 3000, undefined],
    ['url', (client) => client.url(`http://${API_HOST}/apis_get.html?token=x`), 'GET', false, 3000, undefined],
    ['urlPost', (client) => client.urlPost(`http://${API_HOST}/v5/sign/sms_bind`, { username: '1' }), 'POST', false, undefined,
      JSON.stringify({ username: '1' })],
  ])('%s: method, headers, body, connect time-out and proxy', async (_, send, method, authorized, timeout, sent) => {
    await send(new ApiClient())
    const { options } = fetchCalls[0]
    expect(options.method).toBe(method)
    expect(options.proxy).toEqual({ all: proxyOf(), http: proxyOf(), https: proxyOf() })
    expect(options.connectTimeout).toBe(timeout)
    expect(options.body).toBe(sent)
    const expectedHeaders = { 'Content-Type': 'application/json', ...(authorized ? { Authorization: TOKEN } : {}) }
    expect(options.headers).toEqual(expectedHeaders)
    expect(lastRequest().headers['content-type']).toBe('application/json')
    expect(lastRequest().headers.authorization).toBe(authorized ? TOKEN : undefined)
    expect(lastRequest().body).toBe(sent ?? '')
  })

  test('without a token the Authorization header is sent empty', async () => {
    localStorage.removeItem('token')
    await new ApiClient().post('sign/login', body)
    expect(lastRequest().headers).toHaveProperty('authorization', '')
  })

  test('the token is sent exactly as stored, read when the request is built', async () => {
    const client = new ApiClient()
    localStorage.setItem('token', 'Bearer-less token/with=odd chars')
    await client.post('sign/login', body)
    expect(lastRequest().headers.authorization).toBe('Bearer-less token/with=odd chars')
  })

  test('a client keeps the proxy address it was built with', async () => {
    const client = new ApiClient()
    localStorage.setItem('proxy_url', 'http://127.0.0.1:1')
    await client.get('member/dongtai/list')
    expect(fetchCalls[0].options.proxy.all).toBe(proxyOf())
    expect(standin.requests).toHaveLength(1)
  })
})

describe('failures', () => {
  const closedProxy = async () => {
    const { createServer } = await import('node:net')
    const server = createServer()
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
    const { port } = server.address()
    await new Promise((resolve) => server.close(resolve))
    localStorage.setItem('proxy_url', `http://127.0.0.1:${port}`)
  }
  const NETWORK_FAILURE = { code: 10001, info: '网络波动，网络连接错误，请检查本地网络' }

  test.each([
    ['post', (client) => client.post('member/index/info', {}), '/v5/member/index/info'],
    ['get', (client) => client.get('member/dongtai/list'), '/v5/member/dongtai/list'],
  ])('%s: status 500 shows the toast and rejects', async (_, send, path) => {
    standin.answer(path, { status: 500 })
    await expect(send(new ApiClient())).rejects.toThrow('连接服务器错误')
    expect(await shownToasts()).toEqual([{ text: '数据获取失败：Error: 连接服务器错误', icon: 2 }])
  })

  test('url returns the body of a status 500 reply', async () => {
    standin.answer('/apis_get.html', { status: 500, code: 500, info: '服务器繁忙' })
    const reply = await new ApiClient().url(`http://${API_HOST}/apis_get.html?token=x`)
    expect(reply).toMatchObject({ code: 500, info: '服务器繁忙' })
    expect(await shownToasts()).toEqual([])
  })

  test.each([
    ['post', (client) => client.post('member/index/info', {})],
    ['get', (client) => client.get('member/index/info')],
  ])('%s: a broken body shows the parse error and rejects', async (_, send) => {
    standin.answer('/v5/member/index/info', { body: '{"code":1,"info":' })
    await expect(send(new ApiClient())).rejects.toThrow(SyntaxError)
    const [toast] = await shownToasts()
    expect(toast.text).toMatch(/^数据获取失败：SyntaxError: /)
    expect(toast.icon).toBe(2)
  })

  test('post on an unreachable relay shows the transport error and rejects', async () => {
    await closedProxy()
    const failure = await new ApiClient().post('member/index/info', {}).catch((error) => error)
    expect(failure).toMatch(/ECONNREFUSED/)
    expect(await shownToasts()).toEqual([{ text: '数据获取失败：' + failure, icon: 2 }])
  })

  test.each([
    ['an unreachable host', async () => closedProxy()],
    ['a body that is not JSON', async () => standin.answer('/apis_get.html', { body: '<html>502</html>' })],
  ])('url on %s resolves with code 10001 and no toast', async (_, arrange) => {
    await arrange()
    expect(await new ApiClient().url(`http://${API_HOST}/apis_get.html?token=x`)).toEqual(NETWORK_FAILURE)
    expect(await shownToasts()).toEqual([])
  })

  test.each([
    ['an unreachable host', async () => closedProxy()],
    ['a body that is not JSON', async () => standin.answer('/v5/sign/sms_bind', { body: 'oops' })],
  ])('urlPost on %s resolves with no value and logs', async (_, arrange) => {
    await arrange()
    expect(await new ApiClient().urlPost(`http://${API_HOST}/v5/sign/sms_bind`, { username: '1' })).toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('请求失败:', expect.any(String))
    expect(await shownToasts()).toEqual([])
  })
})

describe('expired login (code 666)', () => {
  test.each([
    ['the number 666', 666],
    ['the text "666"', '666'],
  ])('post receives the reply with %s, the token is gone and the document reloads', async (_, code) => {
    standin.answer('/v5/member/index/info', { code, info: '登录已过期，请重新登录' })
    const reply = await new ApiClient().post('member/index/info', {})
    expect(reply).toMatchObject({ code, info: '登录已过期，请重新登录' })
    expect(localStorage.getItem('token')).toBeNull()
    expect(reload).toHaveBeenCalledTimes(1)
  })

  test('get receives false', async () => {
    localStorage.setItem('token', 'stale-token')
    expect(await new ApiClient().get('member/dongtai/list')).toBe(false)
    expect(localStorage.getItem('token')).toBeNull()
    expect(reload).toHaveBeenCalledTimes(1)
  })

  test.each([
    ['url', (client) => client.url(`http://${API_HOST}/apis_get.html?token=x`), '/apis_get.html'],
    ['urlPost', (client) => client.urlPost(`http://${API_HOST}/v5/sign/sms_bind`, {}), '/v5/sign/sms_bind'],
  ])('%s returns the reply as is and keeps the token', async (_, send, path) => {
    standin.answer(path, { code: 666 })
    expect(await send(new ApiClient())).toMatchObject({ code: 666 })
    expect(localStorage.getItem('token')).toBe(TOKEN)
    expect(reload).not.toHaveBeenCalled()
  })

  test.each([
    [{ code: 1 }, { code: 1 }],
    [{ code: '1' }, { code: '1' }],
    [{ code: 0, info: 'x' }, { code: 0, info: 'x' }],
    [{ code: 6660 }, { code: 6660 }],
    [{ code: [666] }, { code: [666] }],
    [{ code: '' }, { code: '' }],
  ])('checkReply passes %o through', (reply, expected) => {
    expect(checkReply(reply)).toEqual(expected)
    expect(reload).not.toHaveBeenCalled()
  })
})
