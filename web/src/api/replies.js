// The replies of the service's API, its extraction endpoint and its web site, as far as the pages
// read them. Every field may be missing or of another type in a real reply: the pages check what
// they rely on.

/**
 * The envelope of every reply. What `code` means success differs per call (see codes.js).
 * @template T
 * @typedef {object} ApiReply
 * @property {number|string} code
 * @property {string} [info] the message for the user
 * @property {T} [data]
 */

/**
 * `member/dongtai/list`: the regions with their nodes, and the user's packages.
 * @typedef {object} DongtaiLists
 * @property {Region[]} area
 * @property {Package[]} meal
 */

/**
 * @typedef {object} Region
 * @property {string} title
 * @property {DongtaiNode[]} [children]
 */

/**
 * @typedef {object} DongtaiNode
 * @property {number} id
 * @property {string} title
 */

/**
 * @typedef {object} Package
 * @property {string} token
 * @property {string} title
 */

/**
 * `member/dongtai/whitelist_new`: the whitelist and the client's address as the service sees it.
 * @typedef {object} Whitelist
 * @property {{ ip: string }[]} ips
 * @property {string} ip
 */

/**
 * `member/dongtai/getups`: the account authentication's user name and password.
 * @typedef {object} ProxyAccount
 * @property {{ uname: string, passwd: string }} uinfo
 */

/**
 * One IP of the extraction endpoint's `data` list (its `end_time` in local time).
 * @typedef {object} ExtractedIp
 * @property {string} ip
 * @property {number|string} port
 * @property {string} end_time
 */

/**
 * A province of `member/jingtai/provincelist`.
 * @typedef {object} JingtaiProvince
 * @property {number} id
 * @property {string} title
 * @property {number} count
 */

/**
 * A province of `member/box/provincelist`.
 * @typedef {object} BoxProvince
 * @property {string} pname
 * @property {number} count
 */

/**
 * `member/jingtai/list`, `member/box/list`: one page of IP rows.
 * @typedef {object} IpListPage
 * @property {number} total
 * @property {number} current_page
 * @property {number} last_page
 * @property {IpRow[]} data
 */

/**
 * A data-centre or residential IP (`time_end` in local time; `daikuan` "5", "10" or "20").
 * @typedef {object} IpRow
 * @property {number} id
 * @property {string} ip
 * @property {string} area
 * @property {string} [pname] residential rows only
 * @property {string} time_end
 * @property {number|string} [port_http] data-centre rows
 * @property {number|string} [port_ss5] residential rows
 * @property {string} uname
 * @property {string} passwd
 * @property {string} msg the user's note
 * @property {string} daikuan
 */

/**
 * `member/index/info`.
 * @typedef {object} AccountInfo
 * @property {number|string} balance in yuan
 */

/**
 * `payment/recharge`.
 * @typedef {object} RechargeOrder
 * @property {string} pay the address of the payment QR image
 */

/**
 * `tool/check_version` with a newer version.
 * @typedef {object} NewerVersion
 * @property {string} url its download address
 */

/**
 * `sign/login`, `sign/login_sms`, `sign/bind`, `sign/login_wx`.
 * @typedef {object} LoginData
 * @property {string} token the session token
 * @property {import('../storage/kf.js').Kf} [kf]
 */

/**
 * `sign/sms_login_or_reg`.
 * @typedef {object} SmsSent
 * @property {boolean} isExist whether the phone number already has an account
 */

/**
 * The web site's `thrlogin.scan_code/wx`.
 * @typedef {object} WechatQr
 * @property {string} qrcode the QR image's address
 * @property {string} scene_str the scan session's key
 */

/**
 * The web site's `thrlogin.scan_code/check.html` once scanned.
 * @typedef {object} WechatScan
 * @property {string} sweoid the open id
 * @property {boolean|number} isbind
 */

export {}
