// Account, payment and version calls of the service API.

// `data.balance`: the balance in yuan.
export const info = (client) => client.post('member/index/info', {})

// `type`: 1 WeChat Pay, 2 Alipay; `data.pay` is the address of the payment QR image.
export const recharge = (client, price, type, src) => client.post('payment/recharge', { price, type, src })

// `src` of a recharge from the web view's user-agent text, matched in exact case: 1 when it
// names Windows (also beside Mac), 2 when it names Mac, 0 anything else.
export function paymentSource(userAgent) {
  if (userAgent.includes('Windows')) return 1
  if (userAgent.includes('Mac')) return 2
  return 0
}

export const duigong = (client, dgname, dghao) => client.post('payment/duigong', { dgname, dghao })

// `code` 0: up to date; otherwise `data.url` is the download address of a newer version.
export const checkVersion = (client, curVersion) => client.post('tool/check_version', { cur_version: curVersion, type: 1 })
