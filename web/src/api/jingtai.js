// Data-centre IP calls of the service API. Bandwidth `t`: "" all, "0" 5M, "2" 10M, "8" 20M.
/** @import { ApiReply, IpListPage, JingtaiProvince } from './replies.js' */

/** @returns {Promise<ApiReply<JingtaiProvince[]>|false>} */
export const provincelist = (client, t) => client.get('member/jingtai/provincelist', { t })

// `query`: `page`, `limit`, `keyword`, `t`, `pid`, in this order.
/** @returns {Promise<ApiReply<IpListPage>|false>} */
export const list = (client, query) => client.get('member/jingtai/list', query)

/** @returns {Promise<ApiReply<unknown>>} */
export const saveMsg = (client, id, msg) => client.post('member/jingtai/msg/save', { id, msg })
