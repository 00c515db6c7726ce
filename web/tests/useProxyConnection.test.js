import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { installBridge } from './support/bridge.js'
import { formatElapsed, useProxyConnection } from '../src/composables/useProxyConnection.js'

const ROW_RECORD = { ip: '-.-.-.-', prot: '', uname: '', passwd: '', area: '-----', time: '', timeFormat: '--:--:--', isLianJie: false, start_time: 0 }

let scope
function connectionOf(page, initial = ROW_RECORD) {
  scope = effectScope()
  return scope.run(() => useProxyConnection(page, initial))
}

const stored = (key) => JSON.parse(localStorage.getItem(key))
const commands = (calls) => calls.map(({ cmd }) => cmd)

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  scope?.stop()
  vi.useRealTimers()
})

test.each([
  [0, '00:00:00'], [1, '00:00:01'], [59, '00:00:59'], [60, '00:01:00'], [3600, '01:00:00'],
  [3661, '01:01:01'], [86399, '23:59:59'], [360000, '100:00:00'],
])('formatElapsed(%i) is %s', (seconds, text) => {
  expect(formatElapsed(seconds)).toBe(text)
})

describe('the stored record', () => {
  test('every change is written under the page name and "CurChangeIp"; save writes an unchanged record', () => {
    const { connection, save } = connectionOf('jingtai')
    expect(localStorage.getItem('jingtaiCurChangeIp')).toBeNull()
    connection.isLianJie = true
    expect(stored('jingtaiCurChangeIp').isLianJie).toBe(true)
    localStorage.removeItem('jingtaiCurChangeIp')
    save()
    expect(stored('jingtaiCurChangeIp')).toEqual({ ...ROW_RECORD, isLianJie: true, passwd: undefined })
  })

  test('a password that cannot be sealed (no IndexedDB here) is not stored at all', async () => {
    const { connection } = connectionOf('box')
    Object.assign(connection, { ip: '203.0.113.10', uname: 'rs3100', passwd: 'pw5xk' })
    await vi.waitFor(() => expect(console.error).toHaveBeenCalled())
    const text = localStorage.getItem('boxCurChangeIp')
    expect(text).not.toContain('pw5xk')
    expect(stored('boxCurChangeIp')).toMatchObject({ ip: '203.0.113.10', uname: 'rs3100' })
    expect(stored('boxCurChangeIp').sealedPasswd).toBeUndefined()
  })

  test('restore takes the stored fields; a sealed password that cannot be opened comes back empty', async () => {
    localStorage.setItem('jingtaiCurChangeIp', JSON.stringify({
      ip: '198.51.100.12', prot: '30002', uname: 'dc3102', sealedPasswd: { iv: 'AAAAAAAAAAAAAAAA', data: 'AAAA' },
      area: '深圳', time: '2027-03-03 02:00:00', timeFormat: '00:00:07', isLianJie: true, start_time: 1700000000,
    }))
    const { connection, connect, restore } = connectionOf('jingtai')
    expect(await connect(restore)).toBe(true)
    expect({ ...connection }).toEqual({
      ip: '198.51.100.12', prot: '30002', uname: 'dc3102', passwd: '', area: '深圳', time: '2027-03-03 02:00:00',
      timeFormat: '00:00:07', isLianJie: true, start_time: 1700000000,
    })
  })

  test.each([
    ['a user and no sealed password', { uname: 'dc3102' }, true],
    ['a sealed password that does not open', { uname: '', sealedPasswd: { iv: 'AAAAAAAAAAAAAAAA', data: 'AAAA' } }, true],
    ['neither a user nor a password', { uname: '' }, false],
  ])('restore answers that the password is lost for a record with %s', async (_, fields, lost) => {
    localStorage.setItem('jingtaiCurChangeIp', JSON.stringify({ ...ROW_RECORD, passwd: undefined, ip: '198.51.100.12', prot: '30002', ...fields }))
    const { connect, restore } = connectionOf('jingtai')
    expect(await connect(restore)).toBe(lost)
  })

  test('restore with nothing stored keeps the initial values; reset brings them back', async () => {
    const { connection, connect, restore, reset } = connectionOf('box')
    expect(await connect(restore)).toBe(false)
    expect({ ...connection }).toEqual(ROW_RECORD)
    Object.assign(connection, { ip: '203.0.113.11', isLianJie: true, timeFormat: '00:01:00' })
    reset()
    expect({ ...connection }).toEqual(ROW_RECORD)
    expect(stored('boxCurChangeIp')).toMatchObject({ ip: '-.-.-.-', isLianJie: false, timeFormat: '--:--:--' })
  })

  test('a record without a password field (the dynamic-IP page) is stored as it is', () => {
    const initial = { ip: '-.-.-.-', area: '-----', time: '00:00:00', prot: '', timeFormat: '--', isLianJie: false }
    const { save } = connectionOf('dongtai', initial)
    save()
    expect(stored('dongtaiCurChangeIp')).toEqual(initial)
  })
})

describe('connecting and disconnecting', () => {
  test('startProxy hands the values to set_proxy as socks5 after the in-use icon, and yields true', async () => {
    const calls = installBridge()
    const { startProxy } = connectionOf('box')
    expect(await startProxy(3, '203.0.113.10', '40000', 'rs3100', 'pw0')).toBe(true)
    expect(commands(calls)).toEqual(['tray_set_icon_use', 'set_proxy'])
    expect(calls[1].args).toEqual({ ip: '203.0.113.10', port: '40000', uname: 'rs3100', passwd: 'pw0', mode: 3, dialtype: 'socks5' })
  })

  test('startProxy yields false without a native call when the port is empty', async () => {
    const calls = installBridge()
    const { startProxy } = connectionOf('jingtai')
    expect(await startProxy(1, '198.51.100.10', '', 'dc3100', 'pw0')).toBe(false)
    expect(calls).toEqual([])
  })

  test('a rejected set_proxy yields null and only reaches the console', async () => {
    installBridge({ set_proxy: () => { throw new Error('设置代理服务失败: 配置文件不存在') } })
    const { startProxy } = connectionOf('jingtai')
    expect(await startProxy(1, '198.51.100.10', '30000', 'dc3100', 'pw0')).toBeNull()
    expect(console.error).toHaveBeenCalledWith('设置代理服务失败: 配置文件不存在')
  })

  test('a stop ends the connect under way: a set_proxy not yet sent is not sent, and the connect goes no further', async () => {
    let iconSet
    const calls = installBridge({ tray_set_icon_use: () => new Promise((resolve) => (iconSet = resolve)) })
    const { connect, startProxy, stopProxy } = connectionOf('box')
    const after = vi.fn()
    const connecting = connect(function* (signal) {
      yield startProxy(1, '203.0.113.10', '40000', 'rs3100', 'pw0', 'socks5', signal)
      after()
    })
    await vi.waitFor(() => expect(iconSet).toBeDefined())
    await stopProxy()
    iconSet(null)
    await connecting
    expect(commands(calls)).toEqual(['tray_set_icon_use', 'tray_set_icon_default', 'stop_proxy'])
    expect(after).not.toHaveBeenCalled()
    expect(console.error).not.toHaveBeenCalled()
  })

  test('the end of the page ends the connect under way', async () => {
    let extracted
    const calls = installBridge()
    const { connect, startProxy } = connectionOf('dongtai', { isLianJie: false })
    const connecting = connect(function* (signal) {
      yield new Promise((resolve) => (extracted = resolve))
      yield startProxy(1, '203.0.113.10', '40000', '', '', 'socks5', signal)
    })
    scope.stop()
    extracted()
    await connecting
    expect(calls).toEqual([])
  })

  test.each([
    ['succeeds', {}],
    ['is rejected', { stop_proxy: () => { throw new Error('停止代理服务失败: taskkill') } }],
  ])('stopProxy resolves once the stop %s, after the default icon', async (_, handlers) => {
    const calls = installBridge(handlers)
    const { stopProxy } = connectionOf('dongtai', { isLianJie: false })
    await expect(stopProxy()).resolves.toBeUndefined()
    expect(commands(calls)).toEqual(['tray_set_icon_default', 'stop_proxy'])
  })
})

describe('the elapsed count', () => {
  const NOW_S = 1_800_000_000

  test.each([
    ['a fresh start', 0, ['00:00:01', '00:00:02']],
    ['a start under 5 s ago', 4, ['00:00:01', '00:00:02']],
    ['a start 3661 s ago', 3661, ['01:01:02', '01:01:03']],
  ])('%s: "00:00:00" at once, then one second more every second', async (_, ago, ticks) => {
    vi.useFakeTimers({ now: NOW_S * 1000 })
    const { connection, startTimer } = connectionOf('jingtai')
    connection.start_time = NOW_S - ago
    startTimer()
    expect(connection.timeFormat).toBe('00:00:00')
    for (const text of ticks) {
      vi.advanceTimersByTime(1000)
      expect(connection.timeFormat).toBe(text)
    }
    expect(stored('jingtaiCurChangeIp').timeFormat).toBe(ticks.at(-1))
  })

  test('a second start replaces the running count; stopTimer and the end of the scope end it', async () => {
    vi.useFakeTimers({ now: NOW_S * 1000 })
    const { connection, startTimer, stopTimer } = connectionOf('box')
    connection.start_time = NOW_S
    startTimer()
    vi.advanceTimersByTime(500)
    startTimer()
    vi.advanceTimersByTime(1000)
    expect(connection.timeFormat).toBe('00:00:01')
    stopTimer()
    vi.advanceTimersByTime(5000)
    expect(connection.timeFormat).toBe('00:00:01')
    startTimer()
    scope.stop()
    vi.advanceTimersByTime(5000)
    expect(connection.timeFormat).toBe('00:00:00')
    expect(vi.getTimerCount()).toBe(0)
    await nextTick()
  })
})
