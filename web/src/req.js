// Every request to the service's servers, sent by the framework's native HTTP client through the local relay.
import { fetch } from './framework/http.js'
import { dialProxyUrl } from './tools.js'
import { readToken, removeToken } from './storage/token.js'
import { apiHost } from './settings.js'
import { toastError } from './toast.js'
import { replyCode } from './api/codes.js'

const CONNECT_TIMEOUT_MS = 3000
const JSON_CONTENT = { 'Content-Type': 'application/json' }

// Code 666: the login has expired. The reload takes effect after the current script task,
// so the caller still gets to see this reply.
export function checkReply(reply) {
  if (replyCode(reply) !== 666) return reply
  removeToken()
  location.reload()
  return false
}

async function readJson(response) {
  return JSON.parse(await response.text())
}

export class ApiClient {
  // Pages pass a kind word ("dynamic", "static"); nothing depends on it.
  constructor() {
    this.baseURL = 'http://' + apiHost() + '/'
    this.proxyUrl = dialProxyUrl()
  }

  async post(path, body, version = 'v5') {
    const reply = await this.#callApi('POST', this.#address(path, version), JSON.stringify(body))
    checkReply(reply)
    return reply
  }

  async get(path, params = {}, version = 'v5') {
    const query = new URLSearchParams(params).toString()
    return checkReply(await this.#callApi('GET', this.#address(path, version) + '?' + query))
  }

  // Never rejects: a failure becomes a made-up reply with code 10001.
  async url(fullUrl) {
    try {
      const response = await fetch(fullUrl, this.#options('GET', JSON_CONTENT, undefined, CONNECT_TIMEOUT_MS))
      return await readJson(response)
    } catch {
      return { code: 10001, info: '网络波动，网络连接错误，请检查本地网络' }
    }
  }

  // Never rejects: a failure resolves with no value.
  async urlPost(fullUrl, body) {
    try {
      const response = await fetch(fullUrl, this.#options('POST', JSON_CONTENT, JSON.stringify(body)))
      return await readJson(response)
    } catch (error) {
      console.error('请求失败:', String(error))
    }
  }

  #address(path, version) {
    return version === '' ? this.baseURL + path : this.baseURL + version + '/' + path
  }

  #options(method, headers, body, connectTimeout) {
    const proxy = { all: this.proxyUrl, http: this.proxyUrl, https: this.proxyUrl }
    const options = { method, headers, proxy }
    if (body !== undefined) options.body = body
    if (connectTimeout !== undefined) options.connectTimeout = connectTimeout
    return options
  }

  async #callApi(method, address, body) {
    try {
      const headers = { ...JSON_CONTENT, Authorization: readToken() }
      const response = await fetch(address, this.#options(method, headers, body, CONNECT_TIMEOUT_MS))
      if (response.status !== 200) {
        // Unread, the body would stay with the native side.
        await response.cancel()
        throw new Error('连接服务器错误')
      }
      return await readJson(response)
    } catch (error) {
      toastError('数据获取失败：' + String(error))
      throw error
    }
  }
}
