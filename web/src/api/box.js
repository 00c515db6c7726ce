// Residential IP calls of the service API. Bandwidth `t`: "" all, else "5", "10" or "20".
/** @import { ApiReply, BoxProvince, IpListPage } from './replies.js' */

/** @returns {Promise<ApiReply<BoxProvince[]>|false>} */
export const provincelist = (client, t) => client.get('member/box/provincelist', { t })

// `query`: `page`, `limit`, `keyword`, `t`, `pname`, in this order.
/** @returns {Promise<ApiReply<IpListPage>|false>} */
export const list = (client, query) => client.get('member/box/list', query)

/** @returns {Promise<ApiReply<unknown>>} */
export const saveMsg = (client, id, msg) => client.post('member/box/msg/save', { id, msg })
