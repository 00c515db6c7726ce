import { describe, expect, test } from 'vitest'
import { chooseNode, connectPort, firstCount, keptPort } from '../src/pages/dongtai/rules.js'

const REGIONS = [
  { title: '广东', children: [{ id: 42, title: '广州' }, { id: 43, title: '深圳' }] },
  { title: '西藏', children: [] },
  { title: '四川', children: [{ id: 71, title: '成都' }] },
  { title: '重庆', children: [{ id: 43, title: '渝中' }] },
]

describe('the port rule', () => {
  test.each([
    ['account, system', 1, 1, 8080, '8080', '8080'],
    ['account, direct', 1, 2, 8080, '8080', '8080'],
    ['account, network card', 1, 3, '24012', '24012', '24012'],
    ['whitelist, direct', 0, 2, 8080, '18080', '18080'],
    ['whitelist, system', 0, 1, 8080, '18080', '8080'],
    ['whitelist, network card', 0, 3, '8080', '18080', '8080'],
    ['whitelist, system, a five-digit port', 0, 1, 12345, '112345', '12345'],
    ['whitelist, direct, a five-digit port', 0, 2, 12345, '112345', '112345'],
    ['whitelist, system, a three-digit port', 0, 1, 808, '1808', '808'],
    ['whitelist, system, no port', 0, 1, '', '1', ''],
  ])('%s: %s is kept as %s and passed as %s', (_, authType, dialType, port, kept, passed) => {
    expect(keptPort(authType, port)).toBe(kept)
    expect(connectPort(authType, dialType, keptPort(authType, port))).toBe(passed)
  })
})

describe('the node of an extraction', () => {
  const sequence = (...values) => () => values.shift()

  test('with no node chosen: a region among those with nodes, then one of its nodes', () => {
    expect(chooseNode(REGIONS, [], sequence(0, 0.99))).toEqual({ id: 43, place: '广东深圳' })
    expect(chooseNode(REGIONS, [], sequence(0.5, 0))).toEqual({ id: 71, place: '四川成都' })
    expect(chooseNode(REGIONS, [], sequence(0.99, 0))).toEqual({ id: 43, place: '重庆渝中' })
  })

  test.each([
    ['no regions', []],
    ['regions without nodes', [{ title: '西藏', children: [] }, { title: '青海' }]],
  ])('with no node chosen and %s: none', (_, regions) => {
    expect(chooseNode(regions, [])).toBeNull()
  })

  test.each([
    ['a node of one region', [71, 42], 0.9, { id: 42, place: '广东广州' }],
    ['a node two regions list: the last one', [43], 0, { id: 43, place: '重庆渝中' }],
    ['a node no region lists', [99], 0, { id: 99, place: '' }],
  ])('with nodes chosen, %s', (_, area, draw, node) => {
    expect(chooseNode(REGIONS, area, () => draw)).toEqual(node)
  })
})

describe('the first count', () => {
  const now = new Date(2027, 0, 1, 8, 0, 0).getTime()

  test.each([
    ['policy 1 counts the interval', '1', 5, '2027-01-01 08:30:00', 0, 5],
    ['policy 1 takes a typed interval', '1', '12', '', 0, 12],
    ['policy 1 takes a typed interval with blanks around it', '1', ' 12 ', '', 0, 12],
    ['policy 1: an emptied interval gives the default', '1', '', '', 0, 30],
    ['policy 1: a blank interval gives the default', '1', '  ', '', 0, 30],
    ['policy 1: an interval of 0 gives the default', '1', '0', '', 0, 30],
    ['policy 1: a negative interval gives the default', '1', '-5', '', 0, 30],
    ['policy 1: a part second gives the default', '1', '2.5', '', 0, 30],
    ['policy 1: a text that is no number gives the default', '1', 'abc', '', 0, 30],
    ['policy 1: a hexadecimal text gives the default', '1', '0x10', '', 0, 30],
    ['policy 1: an exponent gives the default', '1', '1e2', '', 0, 30],
    ['policy 2: seconds to the end less 20', '2', 30, '2027-01-01 08:30:00', 0, 1780],
    ['policy 3: seconds to the end less 20', '3', 30, '2027-01-01 08:00:30', 0, 10],
    ['a part second is dropped', '3', 30, '2027-01-01 08:00:30', 400, 9],
    ['an end under 20 s away starts below 0', '3', 30, '2027-01-01 08:00:19', 0, -1],
    ['an end time with "T" and no seconds', '2', 30, '2027-01-01T08:01', 0, 40],
  ])('%s', (_, type, interval, endTime, laterMs, count) => {
    expect(firstCount(type, interval, endTime, now + laterMs)).toBe(count)
  })

  test('an end time that is no date gives no number', () => {
    expect(firstCount('2', 30, 'soon', now)).toBeNaN()
  })
})
