import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest'
import { startStandin } from '../../tests/support/standin/standin.js'
import * as catalog from '../../tests/support/standin/catalog.js'
import { codeIsOne, codeIsZero, codeNotZero, qrCodeIsOne } from '../src/api/codes.js'
import * as sign from '../src/api/sign.js'
import * as dongtai from '../src/api/dongtai.js'
import * as jingtai from '../src/api/jingtai.js'
import * as box from '../src/api/box.js'
import * as account from '../src/api/account.js'
import { extract, extractionUrl } from '../src/api/extract.js'
import { ApiClient } from '../src/req.js'

vi.mock('../src/framework/http.js', async () => ({ fetch: (await import('./support/nativeFetch.js')).nativeFetch }))

describe('reply codes', () => {
  test.each([
    [{ code: 1 }, true, true, false, true],
    [{ code: '1' }, true, true, false, false],
    [{ code: 0 }, false, false, true, false],
    [{ code: '0' }, false, false, true, false],
    [{ code: 2 }, false, true, false, false],
    [{ info: 'no code' }, false, false, false, false],
    [false, false, false, false, false],
    [{ code: null }, false, false, false, false],
    [{ code: '' }, false, false, false, false],
    [{ code: ' ' }, false, false, false, false],
    [{ code: true }, false, false, false, false],
    [{ code: [1] }, false, false, false, false],
    [{ code: [0] }, false, false, false, false],
    [{ code: 'abc' }, false, false, false, false],
  ])('%j: equals 1 %s, not 0 %s, equals 0 %s, QR success %s', (reply, one, notZero, zero, qr) => {
    expect([codeIsOne(reply), codeNotZero(reply), codeIsZero(reply), qrCodeIsOne(reply)]).toEqual([one, notZero, zero, qr])
  })
})

test('a login request carries every field in order, empty texts for what was not typed', () => {
  const request = sign.loginRequest({ username: '13800138000', password: 'kv123456' })
  expect(Object.keys(request)).toEqual(['username', 'password', 'phone_code', 'isforce', 'uuid', 'type', 'igree', 'bindOpenid', 'bindType'])
  expect(request).toMatchObject({ username: '13800138000', password: 'kv123456', phone_code: '', isforce: 1, type: 1, igree: '1', bindOpenid: '', bindType: 0 })
  expect(request.uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
  expect(sign.loginRequest({ username: '1' }).uuid).not.toBe(request.uuid)
})

test.each([
  [1, 'apis_get2.html'], [0, 'apis_get.html'], [2, 'apis_get.html'],
])('the extraction address for authentication type %i uses %s', (authType, page) => {
  vi.stubEnv('VITE_EXTRACT_HOST', 'ip.korvane.test')
  expect(extractionUrl(authType, 'ext9f3', 42)).toBe(
    `http://ip.korvane.test/${page}?token=ext9f3&limit=1&type=1&split=0&data_format=json&showTimeEnd=true&area=42`)
})

test.each([
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/109.0', 1],
  ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 2],
  ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.4.2', 0],
  ['Mozilla/5.0 (Mac; Windows NT 10.0) AppleWebKit/537.36', 1],
  ['Mozilla/5.0 (windows nt 10.0; macintosh) AppleWebKit/537.36', 0],
  ['Mozilla/5.0 (X11; Linux x86_64) MACHINE/1.0 WINDOWS/2.0', 0],
])('recharge source of %s is %i', (userAgent, src) => {
  expect(account.paymentSource(userAgent)).toBe(src)
})

// The calls against the stand-in service: what travels and what the pages read back.
describe('against the stand-in service', () => {
  let standin
  const client = () => new ApiClient()
  const lastRequest = () => standin.requests.at(-1)

  beforeAll(async () => {
    standin = await startStandin({ apiPort: 0, sitePort: 0 })
    vi.stubEnv('VITE_API_HOST', standin.apiHost)
    vi.stubEnv('VITE_EXTRACT_HOST', standin.apiHost)
  })
  afterAll(() => standin.close())
  beforeEach(() => {
    standin.reset()
    localStorage.setItem('proxy_url', `http://${standin.apiHost}`)
    localStorage.setItem('token', catalog.TOKEN)
  })

  test('sign-in with the account gives the token and kf', async () => {
    localStorage.removeItem('token')
    const reply = await sign.login(client(), sign.loginRequest({ username: catalog.ACCOUNT.username, password: catalog.ACCOUNT.password }))
    expect(codeIsOne(reply)).toBe(true)
    expect(reply.data).toEqual({ token: catalog.TOKEN, kf: catalog.KF })
    expect(lastRequest().path).toBe('/v5/sign/login')
  })

  test.each([
    ['smsLoginOrReg', (c) => sign.smsLoginOrReg(c, '13800138000'), '/v5/sign/sms_login_or_reg', { username: '13800138000', bindType: 0 }],
    ['smsBind', (c) => sign.smsBind(c, '13900139000'), '/v5/sign/sms_bind', { username: '13900139000', bindType: 1 }],
    ['whitelistNew', (c) => dongtai.whitelistNew(c), '/v5/member/dongtai/whitelist_new', {}],
    ['whitelistSave', (c) => dongtai.whitelistSave(c, '203.0.113.7\n198.51.100.1\n'), '/v5/member/dongtai/whitelist_save', { ips: '203.0.113.7\n198.51.100.1\n' }],
    ['saveups', (c) => dongtai.saveups(c, 'kv1', 'pw1'), '/v5/member/dongtai/saveups', { uname: 'kv1', passwd: 'pw1' }],
    ['getToken', (c) => dongtai.getToken(c, 1, catalog.MEALS[0].token), '/v5/member/dongtai/get_token', { check_type: 1, mtoken: catalog.MEALS[0].token }],
    ['jingtai saveMsg', (c) => jingtai.saveMsg(c, 201, '备注'), '/v5/member/jingtai/msg/save', { id: 201, msg: '备注' }],
    ['box saveMsg', (c) => box.saveMsg(c, 501, ''), '/v5/member/box/msg/save', { id: 501, msg: '' }],
    ['info', (c) => account.info(c), '/v5/member/index/info', {}],
    ['recharge', (c) => account.recharge(c, 100, 1, 1), '/v5/payment/recharge', { price: 100, type: 1, src: 1 }],
    ['duigong', (c) => account.duigong(c, '示例公司', '6222'), '/v5/payment/duigong', { dgname: '示例公司', dghao: '6222' }],
    ['checkVersion', (c) => account.checkVersion(c, '3.0.6'), '/v5/tool/check_version', { cur_version: '3.0.6', type: 1 }],
  ])('%s posts its fields in order', async (_, call, path, body) => {
    await call(client())
    expect(lastRequest()).toMatchObject({ method: 'POST', path })
    expect(lastRequest().body).toBe(JSON.stringify(body))
  })

  test('a data-centre list asks with its query fields in order', async () => {
    await jingtai.list(client(), { page: 1, limit: 15, keyword: '', t: '2', pid: 1 })
    expect(lastRequest()).toMatchObject({ method: 'GET', path: '/v5/member/jingtai/list', query: 'page=1&limit=15&keyword=&t=2&pid=1' })
  })

  test('an extraction with a fetched token gives one IP, without Authorization', async () => {
    const token = (await dongtai.getToken(client(), 0, catalog.MEALS[0].token)).data
    const reply = await extract(client(), 0, token, 42)
    expect(codeIsOne(reply)).toBe(true)
    expect(reply.data[0]).toEqual(expect.objectContaining({ ip: expect.any(String), port: expect.anything(), end_time: expect.any(String) }))
    expect(lastRequest()).toMatchObject({ path: '/apis_get.html', query: `token=${token}&limit=1&type=1&split=0&data_format=json&showTimeEnd=true&area=42` })
    expect(lastRequest().headers).not.toHaveProperty('authorization')
  })
})
