// `dongtaiCurChangeIp`, `jingtaiCurChangeIp`, `boxCurChangeIp`: each IP page's current connection.
// A proxy password is never stored in clear: only `sealedPasswd`, absent while there is no
// password or it is still being sealed.
/** @import { SealedSecret } from './sealedSecret.js' */
import { readRecord, writeRecord } from './jsonRecord.js'

/**
 * `dongtaiCurChangeIp`: the extracted IP.
 * @typedef {object} DongtaiCurChangeIp
 * @property {string} ip
 * @property {string} area the region's title followed by the node's
 * @property {string} time the IP's end time, as the extraction gave it
 * @property {string} prot the port as the page keeps it
 * @property {string} timeFormat the countdown's last shown count
 * @property {boolean} isLianJie connected or connecting
 */

/**
 * `jingtaiCurChangeIp`, `boxCurChangeIp`: the chosen row.
 * @typedef {object} StaticIpCurChangeIp
 * @property {string} ip
 * @property {string} prot the row's port, as text
 * @property {string} uname
 * @property {SealedSecret} [sealedPasswd] the row's proxy password
 * @property {string} area
 * @property {string} time the row's expiry
 * @property {string} timeFormat the elapsed connection, "hh:mm:ss"
 * @property {boolean} isLianJie connected or connecting
 * @property {number} start_time Unix seconds at which the elapsed count began
 */

/**
 * Either page's record: the fields they share, and those of the data-centre and residential pages.
 * @typedef {DongtaiCurChangeIp & Partial<StaticIpCurChangeIp>} CurChangeIp
 */

export const curChangeIpKey = (page) => page + 'CurChangeIp'

// The stored record, or null when none is stored or it is unreadable.
/** @type {(page: string) => CurChangeIp|null} */
export const readCurChangeIp = (page) => readRecord(curChangeIpKey(page))

// Any clear `passwd` handed in is left out. Answers the text stored.
/** @type {(page: string, record: CurChangeIp) => string} */
export const writeCurChangeIp = (page, record) => writeRecord(curChangeIpKey(page), record)

// The stored record's text as it stands, or null when none is stored.
export const readCurChangeIpText = (page) => localStorage.getItem(curChangeIpKey(page))

// Whether the page's stored connection is up; a missing or unreadable record is not connected.
export const isConnected = (page) => readCurChangeIp(page)?.isLianJie === true
