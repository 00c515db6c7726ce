// Dynamic-IP calls of the service API.
/** @import { ApiReply, DongtaiLists, ProxyAccount, Whitelist } from './replies.js' */

/** @returns {Promise<ApiReply<DongtaiLists>|false>} */
export const list = (client) => client.get('member/dongtai/list')

/** @returns {Promise<ApiReply<Whitelist>>} */
export const whitelistNew = (client) => client.post('member/dongtai/whitelist_new', {})

// The path carries its own query; the request layer still appends "?" (the service expects it).
/** @returns {Promise<ApiReply<ProxyAccount>|false>} */
export const getups = (client) => client.get('member/dongtai/getups?isAuto=1')

// `ips`: one address per line, each line ended by a line feed.
export const whitelistSave = (client, ips) => client.post('member/dongtai/whitelist_save', { ips })
export const saveups = (client, uname, passwd) => client.post('member/dongtai/saveups', { uname, passwd })

// `check_type`: 0 whitelist, 1 account; `data` is the extraction token (`apitoken`).
/** @returns {Promise<ApiReply<string>>} */
export const getToken = (client, checkType, mtoken) =>
  client.post('member/dongtai/get_token', { check_type: checkType, mtoken })
