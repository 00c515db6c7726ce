import { beforeEach, describe, expect, test, vi } from 'vitest'
import { installBridge } from './support/bridge.js'
import { forgetToasts, shownToasts } from './support/toasts.js'
import {
  dialProxyUrl, getDialProxyUrl, openExternal, setWindowSize, setWindowTitle, toolbox,
  trayClose, traySetIconDefault, traySetIconUse,
} from '../src/tools.js'
import { getAppVersion } from '../src/app.js'

const SITE_HOST = 'www.korvane.test'

beforeEach(() => {
  localStorage.clear()
  forgetToasts()
  vi.stubEnv('VITE_SITE_HOST', SITE_HOST)
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

const commands = (calls) => calls.map(({ cmd }) => cmd)

describe('validators', () => {
  test.each([
    ['13800138000', true], ['19912345678', true], ['15000000000', true],
    ['1380013800', false], ['138001380001', false],
    ['10800138000', false], ['11800138000', false], ['12800138000', false],
    ['23800138000', false], ['1380013 8000', false], [' 13800138000', false], ['13800138000\n', false],
    ['１3800138000', false], ['', false],
  ])('checkPhone(%j) is %s', async (text, valid) => {
    expect(toolbox.checkPhone(text)).toBe(valid)
    expect(await shownToasts()).toEqual(valid ? [] : [{ text: '请输入正确的手机号', icon: 2 }])
  })

  test.each([
    ['abc123', true], ['A'.repeat(16), true], ['!#$%^&*()_+-=[]{};\':|,.<>/?@"', false],
    ['!#$%^&*()_+-=[]', true], ['{};\':|,.<>/?@"x', true], ['abcde', false], ['a'.repeat(17), false],
    ['abc 123', false], ['abc\\123', false], ['abc`123', false], ['abc~123', false], ['密码abcdef', false], ['', false],
  ])('checkPassword(%j) is %s', async (text, valid) => {
    expect(toolbox.checkPassword(text)).toBe(valid)
    expect(await shownToasts()).toEqual(valid ? [] : [{ text: '请输入6-16位密码', icon: 2 }])
  })

  test.each([
    ['123456', true], ['abcdef', true], ['验证码六个字', true], ['12345', false], ['1234567', false], ['', false],
  ])('checkCode(%j) is %s', async (text, valid) => {
    expect(toolbox.checkCode(text)).toBe(valid)
    expect(await shownToasts()).toEqual(valid ? [] : [{ text: '请输入6位验证码', icon: 2 }])
  })
})

test('randomUUID has the layout of a version-4 UUID', () => {
  const seen = new Set()
  for (let i = 0; i < 2000; i++) {
    const uuid = toolbox.randomUUID()
    expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    seen.add(uuid[19])
  }
  expect([...seen].sort()).toEqual(['8', '9', 'a', 'b'])
})

describe('dial proxy address', () => {
  test.each([
    ['nothing stored, no force', null, false, true],
    ['nothing stored, force', null, true, true],
    ['an earlier run\'s value, no force', 'http://127.0.0.1:21111', false, false],
    ['an earlier run\'s value, force', 'http://127.0.0.1:21111', true, true],
  ])('getDialProxyUrl with %s', async (_, stored, force, asks) => {
    if (stored) localStorage.setItem('proxy_url', stored)
    const calls = installBridge({ get_dial_port: () => 24567 })
    const expected = asks ? 'http://127.0.0.1:24567' : stored
    expect(await getDialProxyUrl(force)).toBe(expected)
    expect(commands(calls)).toEqual(asks ? ['get_dial_port'] : [])
    expect(localStorage.getItem('proxy_url')).toBe(expected)
    expect(dialProxyUrl()).toBe(expected)
  })

  test('a failing get_dial_port rejects and leaves the stored value', async () => {
    localStorage.setItem('proxy_url', 'http://127.0.0.1:21111')
    installBridge({ get_dial_port: () => { throw new Error('bridge gone') } })
    await expect(getDialProxyUrl(true)).rejects.toBe('bridge gone')
    expect(dialProxyUrl()).toBe('http://127.0.0.1:21111')
  })

  test('dialProxyUrl is empty after the storage was cleared', () => {
    localStorage.setItem('proxy_url', 'http://127.0.0.1:21111')
    localStorage.clear()
    expect(dialProxyUrl()).toBe('')
  })
})

describe('window', () => {
  test.each([
    [[], 414, 660],
    [[900, 506], 900, 506],
  ])('setWindowSize(%j) sets %i x %i logical pixels, then centres', async (args, width, height) => {
    const calls = installBridge()
    await setWindowSize(...args)
    expect(commands(calls)).toEqual(['plugin:window|set_size', 'plugin:window|center'])
    expect(calls[0].args).toMatchObject({ label: 'korvane', value: { Logical: { width, height } } })
    expect(calls[1].args).toMatchObject({ label: 'korvane' })
  })

  test('setWindowSize rejects on the first failure and does not centre', async () => {
    const calls = installBridge({ 'plugin:window|set_size': () => { throw new Error('Command plugin:window|set_size not allowed by ACL') } })
    await expect(setWindowSize()).rejects.toBe('Command plugin:window|set_size not allowed by ACL')
    expect(commands(calls)).toEqual(['plugin:window|set_size'])
  })

  test('setWindowTitle sets the title', async () => {
    const calls = installBridge()
    await setWindowTitle('登录岚舟代理')
    expect(calls).toEqual([{ cmd: 'plugin:window|set_title', args: expect.objectContaining({ label: 'korvane', value: '登录岚舟代理' }) }])
  })

  test.each([[[], true], [[false], false]])('setWindowAlwaysOnTop(%j) sends %s', async (args, on) => {
    const calls = installBridge()
    await toolbox.setWindowAlwaysOnTop(...args)
    expect(calls).toEqual([{ cmd: 'plugin:window|set_always_on_top', args: expect.objectContaining({ label: 'korvane', value: on }) }])
  })

  test('setWindowAlwaysOnTop only logs a failure', async () => {
    installBridge({ 'plugin:window|set_always_on_top': () => { throw new Error('no window') } })
    await expect(toolbox.setWindowAlwaysOnTop()).resolves.toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('设置窗口置顶时出错:', 'no window')
  })
})

describe('opening addresses', () => {
  test('openExternal hands the address to the shell facility', async () => {
    const calls = installBridge()
    await openExternal('https://www.korvane.test/product.html')
    expect(commands(calls)).toEqual(['plugin:shell|open'])
    expect(calls[0].args.path).toBe('https://www.korvane.test/product.html')
  })

  test.each([
    ['with a token', 'tk+1/a', `https://${SITE_HOST}/data.apps/jump?apptoken=tk+1/a&url=https://${SITE_HOST}/member/index.html`],
    ['without a token', null, `https://${SITE_HOST}/data.apps/jump?apptoken=&url=https://${SITE_HOST}/member/index.html`],
  ])('_url %s opens the link jump, nothing encoded', async (_, token, expected) => {
    if (token) localStorage.setItem('token', token)
    const calls = installBridge()
    await toolbox._url(`https://${SITE_HOST}/member/index.html`)
    expect(calls).toEqual([{ cmd: 'plugin:shell|open', args: expect.objectContaining({ path: expected }) }])
  })

  test('_url only logs a failure to open', async () => {
    installBridge({ 'plugin:shell|open': () => { throw new Error('no browser') } })
    await expect(toolbox._url('https://x/')).resolves.toBeUndefined()
    expect(console.error).toHaveBeenCalledWith('打开链接失败:', 'no browser')
  })
})

test.each([
  [traySetIconUse, 'tray_set_icon_use'],
  [traySetIconDefault, 'tray_set_icon_default'],
  [trayClose, 'tray_close'],
])('%o invokes %s and resolves with no value', async (helper, command) => {
  const calls = installBridge()
  await expect(helper()).resolves.toBeUndefined()
  expect(commands(calls)).toEqual([command])
})

test('getAppVersion answers the framework\'s version', async () => {
  const calls = installBridge({ 'plugin:app|version': () => '3.0.6' })
  expect(await getAppVersion()).toBe('3.0.6')
  expect(commands(calls)).toEqual(['plugin:app|version'])
})
