// `dongtaiConfig`, `jingtaiConfig`, `boxConfig`: each IP page's settings. No settings record holds
// a password: the dynamic-IP page's `passwd` lives in memory only.

/**
 * `dongtaiConfig`.
 * @typedef {object} DongtaiConfig
 * @property {'1'|'2'|'3'} type the countdown's policy: switch every `interval`, switch at the end, close at the end
 * @property {number|string} interval seconds, as typed
 * @property {number} authType 0 whitelist, 1 account
 * @property {number} dialType 1 system, 2 direct, 3 virtual network card
 * @property {string} mealtoken the chosen package's token
 * @property {string} apitoken the extraction token
 * @property {string} pname the chosen region's title
 * @property {number[]} area the chosen nodes' ids
 * @property {string} uname
 */

/**
 * `jingtaiConfig` (`pid`) and `boxConfig` (`pname`).
 * @typedef {object} StaticIpConfig
 * @property {boolean} autoLianjie reconnect when another row is chosen while connected
 * @property {number} dialType 1 system, 3 virtual network card
 * @property {number} [pid] the data-centre page's province, 0 for all
 * @property {string} [pname] the residential page's province, "" for all
 * @property {number|string} bandwidth the filter, as its tag's value
 * @property {number} id the chosen row's id
 */

/** @typedef {DongtaiConfig|StaticIpConfig} PageConfig */
import { readRecord, writeRecord } from './jsonRecord.js'

const key = (page) => page + 'Config'

// The stored record, or null when none is stored or it is unreadable.
/** @type {(page: string) => PageConfig|null} */
export const readPageConfig = (page) => readRecord(key(page))

// Any `passwd` handed in is left out.
/** @type {(page: string, settings: PageConfig) => void} */
export const writePageConfig = (page, settings) => writeRecord(key(page), settings)
