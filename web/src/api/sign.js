// Sign-in calls of the service API.
/** @import { ApiReply, LoginData, SmsSent } from './replies.js' */
/** @import { ApiClient } from '../req.js' */
import { toolbox } from '../tools.js'

// `LoginRequest`: the body of "sign/login", "sign/login_sms" and "sign/bind", a new uuid each time.
export function loginRequest({ username, password = '', phone_code = '', bindOpenid = '' }) {
  return { username, password, phone_code, isforce: 1, uuid: toolbox.randomUUID(), type: 1, igree: '1', bindOpenid, bindType: 0 }
}

/** @typedef {(client: ApiClient, request: object) => Promise<ApiReply<LoginData>>} LoginCall */

/** @type {LoginCall} */
export const login = (client, request) => client.post('sign/login', request)
/** @type {LoginCall} */
export const loginSms = (client, request) => client.post('sign/login_sms', request)
/** @type {LoginCall} */
export const bind = (client, request) => client.post('sign/bind', request)

/** @returns {Promise<ApiReply<LoginData>>} */
export const loginWx = (client, bindOpenid) =>
  client.post('sign/login_wx', { isforce: 1, uuid: toolbox.randomUUID(), type: 1, bindOpenid, bindType: 0 })

/** @returns {Promise<ApiReply<SmsSent>>} */
export const smsLoginOrReg = (client, username) => client.post('sign/sms_login_or_reg', { username, bindType: 0 })
/** @returns {Promise<ApiReply<unknown>>} */
export const smsBind = (client, username) => client.post('sign/sms_bind', { username, bindType: 1 })
