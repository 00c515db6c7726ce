import { describe, expect, test } from 'vitest'
import { installBridge } from './support/bridge.js'
import { ProxyService } from '../src/service.js'

const commands = (calls) => calls.map(({ cmd }) => cmd)

describe('start', () => {
  test.each([
    ['an empty ip', [1, '', '1080']],
    ['an empty port', [1, '198.51.100.7', '']],
    ['both empty', [3, '', '']],
  ])('refuses %s without any native call', async (_, args) => {
    const calls = installBridge()
    expect(await new ProxyService().start(...args)).toBe(false)
    expect(calls).toEqual([])
  })

  test.each([
    ['defaults for everything after ip', [undefined, '198.51.100.7'],
      { ip: '198.51.100.7', port: '7890', uname: '', passwd: '', mode: 1, dialtype: 'socks5' }],
    ['every value given', [2, '203.0.113.10', '40012', 'rs3100', 'p@ss w', 'http'],
      { ip: '203.0.113.10', port: '40012', uname: 'rs3100', passwd: 'p@ss w', mode: 2, dialtype: 'http' }],
  ])('with %s: the in-use icon, then set_proxy with the six values', async (_, args, request) => {
    const calls = installBridge()
    expect(await new ProxyService().start(...args)).toBe(true)
    expect(commands(calls)).toEqual(['tray_set_icon_use', 'set_proxy'])
    expect(calls[1].args).toEqual(request)
    expect(Object.keys(calls[1].args)).toEqual(['ip', 'port', 'uname', 'passwd', 'mode', 'dialtype'])
  })

  test('waits for set_proxy to end before it resolves', async () => {
    let finish
    installBridge({ set_proxy: () => new Promise((resolve) => { finish = resolve }) })
    let resolved = false
    const started = new ProxyService().start(1, '198.51.100.7').then(() => { resolved = true })
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(resolved).toBe(false)
    finish(null)
    await started
    expect(resolved).toBe(true)
  })

  test('a rejected set_proxy rejects with its text and keeps the in-use icon', async () => {
    const calls = installBridge({ set_proxy: () => { throw new Error('设置代理服务失败: 配置文件不存在') } })
    await expect(new ProxyService().start(1, '198.51.100.7', '1080')).rejects.toBe('设置代理服务失败: 配置文件不存在')
    expect(commands(calls)).toEqual(['tray_set_icon_use', 'set_proxy'])
  })

  test('a rejected icon change rejects before set_proxy', async () => {
    const calls = installBridge({ tray_set_icon_use: () => { throw new Error('tray gone') } })
    await expect(new ProxyService().start(1, '198.51.100.7')).rejects.toBe('tray gone')
    expect(commands(calls)).toEqual(['tray_set_icon_use'])
  })
})

describe('stop', () => {
  test('the default icon, then stop_proxy', async () => {
    const calls = installBridge()
    await expect(new ProxyService().stop()).resolves.toBeUndefined()
    expect(commands(calls)).toEqual(['tray_set_icon_default', 'stop_proxy'])
  })

  test('a rejected stop_proxy rejects with its text', async () => {
    const calls = installBridge({ stop_proxy: () => { throw new Error('停止代理服务失败: Failed to execute command: not found') } })
    await expect(new ProxyService().stop()).rejects.toBe('停止代理服务失败: Failed to execute command: not found')
    expect(commands(calls)).toEqual(['tray_set_icon_default', 'stop_proxy'])
  })
})
