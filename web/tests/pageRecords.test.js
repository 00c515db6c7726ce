import { beforeEach, describe, expect, test } from 'vitest'
import { readPageConfig, writePageConfig } from '../src/storage/pageConfig.js'
import { isConnected, readCurChangeIp, writeCurChangeIp } from '../src/storage/curChangeIp.js'

beforeEach(() => localStorage.clear())

describe('page records', () => {
  test('a settings record is stored under the page name and "Config", without its password', () => {
    writePageConfig('dongtai', { type: '1', authType: 1, uname: 'kv88210', passwd: 'Xr7vQ2pa' })
    expect(JSON.parse(localStorage.getItem('dongtaiConfig'))).toEqual({ type: '1', authType: 1, uname: 'kv88210' })
    expect(readPageConfig('dongtai')).toEqual({ type: '1', authType: 1, uname: 'kv88210' })
  })

  test('a connection record is stored under the page name and "CurChangeIp", a clear password left out', () => {
    writeCurChangeIp('box', { ip: '203.0.113.10', passwd: 'pw0', sealedPasswd: { iv: 'a', data: 'b' }, isLianJie: true })
    expect(JSON.parse(localStorage.getItem('boxCurChangeIp'))).toEqual({ ip: '203.0.113.10', sealedPasswd: { iv: 'a', data: 'b' }, isLianJie: true })
    expect(readCurChangeIp('box').ip).toBe('203.0.113.10')
    expect(isConnected('box')).toBe(true)
  })

  test.each([
    ['missing', null],
    ['not JSON', '{'],
    ['a list', '[1]'],
    ['a number', '7'],
  ])('a %s record reads as none, and as not connected', (_, text) => {
    if (text !== null) {
      localStorage.setItem('jingtaiConfig', text)
      localStorage.setItem('jingtaiCurChangeIp', text)
    }
    expect(readPageConfig('jingtai')).toBeNull()
    expect(readCurChangeIp('jingtai')).toBeNull()
    expect(isConnected('jingtai')).toBe(false)
  })
})
