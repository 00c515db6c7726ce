// Stands in for the desktop framework's native HTTP client in module tests: a real HTTP request
// from Node, sent to the proxy named in the options the way an HTTP client talks to a proxy
// (absolute address in the request line). Records the options each call was given.
import http from 'node:http'

export const fetchCalls = []

export function nativeFetch(url, options) {
  fetchCalls.push({ url, options })
  const proxy = new URL(options.proxy.http)
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: proxy.hostname,
      port: proxy.port,
      method: options.method,
      path: url,
      headers: { ...options.headers, Host: new URL(url).host },
    })
    request.on('response', (response) => {
      const parts = []
      response.on('data', (part) => parts.push(part))
      response.on('end', () => {
        const body = Buffer.concat(parts).toString('utf8')
        resolve({
          status: response.statusCode,
          statusText: response.statusMessage,
          ok: response.statusCode >= 200 && response.statusCode < 300,
          headers: response.headers,
          text: async () => body,
          json: async () => JSON.parse(body),
          cancel: async () => {},
        })
      })
    })
    // The native client rejects with the failure's text.
    request.on('error', (error) => reject(error.message))
    request.end(options.body)
  })
}
