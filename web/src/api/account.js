// Account, payment and version calls of the service API.
/** @import { AccountInfo, ApiReply, NewerVersion, RechargeOrder } from './replies.js' */

/** @returns {Promise<ApiReply<AccountInfo>>} */
export const info = (client) => client.post('member/index/info', {})

// `type`: 1 WeChat Pay, 2 Alipay.
/** @returns {Promise<ApiReply<RechargeOrder>>} */
export const recharge = (client, price, type, src) => client.post('payment/recharge', { price, type, src })

// `src` of a recharge from the web view's user-agent text, matched in exact case: 1 when it
// names Windows (also beside Mac), 2 when it names Mac, 0 anything else.
export function paymentSource(userAgent) {
  if (userAgent.includes('Windows')) return 1
  if (userAgent.includes('Mac')) return 2
  return 0
}

/** @returns {Promise<ApiReply<unknown>>} */
export const duigong = (client, dgname, dghao) => client.post('payment/duigong', { dgname, dghao })

// `code` 0: up to date; otherwise the reply names a newer version.
/** @returns {Promise<ApiReply<NewerVersion>>} */
export const checkVersion = (client, curVersion) => client.post('tool/check_version', { cur_version: curVersion, type: 1 })
