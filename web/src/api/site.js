// The service's web site: the WeChat QR login calls and the addresses of its pages.
/** @import { ApiReply, WechatQr, WechatScan } from './replies.js' */
import { siteHost } from '../settings.js'

export const sitePage = (path) => `https://${siteHost()}/${path}`

/** @returns {Promise<ApiReply<WechatQr>|undefined>} */
export const scanCodeWx = (client, uuid) => client.urlPost(sitePage('thrlogin.scan_code/wx'), { uuid })

// `code` the number 1 once scanned.
/** @returns {Promise<ApiReply<WechatScan>|undefined>} */
export const scanCodeCheck = (client, sceneStr) => client.urlPost(sitePage('thrlogin.scan_code/check.html'), { scene_str: sceneStr })
