// Sign-in calls of the service API.
import { toolbox } from '../tools.js'

// `LoginRequest`: the body of "sign/login", "sign/login_sms" and "sign/bind", a new uuid each time.
export function loginRequest({ username, password = '', phone_code = '', bindOpenid = '' }) {
  return { username, password, phone_code, isforce: 1, uuid: toolbox.randomUUID(), type: 1, igree: '1', bindOpenid, bindType: 0 }
}

export const login = (client, request) => client.post('sign/login', request)
export const loginSms = (client, request) => client.post('sign/login_sms', request)
export const bind = (client, request) => client.post('sign/bind', request)

export const loginWx = (client, bindOpenid) =>
  client.post('sign/login_wx', { isforce: 1, uuid: toolbox.randomUUID(), type: 1, bindOpenid, bindType: 0 })

// `data.isExist` tells whether the phone number already has an account.
export const smsLoginOrReg = (client, username) => client.post('sign/sms_login_or_reg', { username, bindType: 0 })
export const smsBind = (client, username) => client.post('sign/sms_bind', { username, bindType: 1 })
