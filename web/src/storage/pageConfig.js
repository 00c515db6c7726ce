// `dongtaiConfig`, `jingtaiConfig`, `boxConfig`: each IP page's settings.
//   dongtai: { type, interval, authType, dialType, mealtoken, apitoken, pname, area, uname }
//   jingtai: { autoLianjie, dialType, pid, bandwidth, id }
//   box:     { autoLianjie, dialType, pname, bandwidth, id }
// No settings record holds a password: the dynamic-IP page's `passwd` lives in memory only.
import { readRecord, writeRecord } from './jsonRecord.js'

const key = (page) => page + 'Config'

// The stored record, or null when none is stored or it is unreadable.
export const readPageConfig = (page) => readRecord(key(page))

// Any `passwd` handed in is left out.
export const writePageConfig = (page, settings) => writeRecord(key(page), settings)
