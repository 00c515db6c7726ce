// `dongtaiCurChangeIp`, `jingtaiCurChangeIp`, `boxCurChangeIp`: each IP page's current connection.
//   dongtai:      { ip, area, time, prot, timeFormat, isLianJie }
//   jingtai, box: { ip, prot, uname, sealedPasswd, area, time, timeFormat, isLianJie, start_time }
// A proxy password is never stored in clear: only `sealedPasswd` ({ iv, data }, see
// sealedSecret.js), absent while there is no password or it is still being sealed.
import { readRecord, writeRecord } from './jsonRecord.js'

export const curChangeIpKey = (page) => page + 'CurChangeIp'

// The stored record, or null when none is stored or it is unreadable.
export const readCurChangeIp = (page) => readRecord(curChangeIpKey(page))

// Any clear `passwd` handed in is left out.
export const writeCurChangeIp = (page, record) => writeRecord(curChangeIpKey(page), record)

// Whether the page's stored connection is up; a missing or unreadable record is not connected.
export const isConnected = (page) => readCurChangeIp(page)?.isLianJie === true
