// The service's web site: the WeChat QR login calls and the addresses of its pages.
import { siteHost } from '../settings.js'

export const sitePage = (path) => `https://${siteHost()}/${path}`

// `data.qrcode`: the QR image's address; `data.scene_str`: the scan session's key.
export const scanCodeWx = (client, uuid) => client.urlPost(sitePage('thrlogin.scan_code/wx'), { uuid })

// The number 1 once scanned: `data.sweoid` (the open id) and `data.isbind`.
export const scanCodeCheck = (client, sceneStr) => client.urlPost(sitePage('thrlogin.scan_code/check.html'), { scene_str: sceneStr })
