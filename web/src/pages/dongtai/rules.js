// The dynamic-IP page's rules that need no screen: the port kept and passed, the node drawn for
// an extraction, and the countdown's start.
import { localTime } from '../../localTime.js'

const WHITELIST_PREFIX = '1'
const DIRECT_MODE = 2
const ACCOUNT_AUTH = 1
const EXPIRY_MARGIN_S = 20

// The port kept in the connection record: account authentication keeps the extracted port,
// whitelist authentication "1" followed by it.
export function keptPort(authType, port) {
  return authType === ACCOUNT_AUTH ? String(port) : WHITELIST_PREFIX + port
}

// The port handed to the native side. Whitelist authentication passes the kept port in direct
// mode and the extracted port itself in the other modes (the kept text less its leading "1"; for
// a four-digit port that is the kept number minus 10000, and a five-digit port stays whole).
export function connectPort(authType, dialType, prot) {
  if (authType === ACCOUNT_AUTH || dialType === DIRECT_MODE) return prot
  return prot.startsWith(WHITELIST_PREFIX) ? prot.slice(WHITELIST_PREFIX.length) : prot
}

const pick = (list, random) => list[Math.floor(random() * list.length)]

// The node of an extraction and its place (region title then node title), or null when there is
// none to draw. With no node chosen, a region is drawn among those that list nodes, then one of
// its nodes; otherwise one of the chosen ids, placed by the last region listing it.
export function chooseNode(regions, area, random = Math.random) {
  if (area.length === 0) {
    const withNodes = regions.filter((region) => Array.isArray(region.children) && region.children.length > 0)
    if (withNodes.length === 0) return null
    const region = pick(withNodes, random)
    const node = pick(region.children, random)
    return { id: node.id, place: region.title + node.title }
  }
  const id = pick(area, random)
  let place = ''
  for (const region of regions) {
    for (const node of region.children ?? []) if (node.id === id) place = region.title + node.title
  }
  return { id, place }
}

const DEFAULT_INTERVAL_S = 30

// The interval as typed, when it is a positive whole number of seconds in decimal digits; else
// the default, so that an emptied or mistyped field never switches every second.
export function switchInterval(interval) {
  const text = String(interval).trim()
  return /^[0-9]+$/.test(text) && Number(text) > 0 ? Number(text) : DEFAULT_INTERVAL_S
}

// The countdown's first count: the interval under policy "1", else the whole seconds left until
// the IP's end time less 20 (so the switch comes before the IP runs out).
export function firstCount(type, interval, endTime, now = Date.now()) {
  if (type === '1') return switchInterval(interval)
  return Math.floor((localTime(endTime) - now) / 1000) - EXPIRY_MARGIN_S
}
