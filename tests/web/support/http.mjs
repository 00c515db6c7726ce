// The HTTP facility of the fake native side. The built pages address the service by the hosts
// fixed at build time; requests to those hosts are carried to the stand-in service wherever it
// listens in this run, with Node's own HTTP client (the stand-in's test certificate trusted).
import http from 'node:http'
import https from 'node:https'
import { readFileSync } from 'node:fs'

function forward(url, { method = 'GET', headers = {}, body }, ca) {
  return new Promise((resolve, reject) => {
    const client = url.protocol === 'https:' ? https : http
    const request = client.request(url, { method, headers, ca }, (response) => {
      const parts = []
      response.on('data', (part) => parts.push(part))
      response.on('end', () =>
        resolve({
          status: response.statusCode,
          statusText: response.statusMessage,
          headers: response.headers,
          body: Buffer.concat(parts),
        }),
      )
      response.on('error', reject)
    })
    request.on('error', reject)
    request.end(body)
  })
}

// `hosts` maps each built-in host to the stand-in's address; any other host is refused.
export function standinTransport(standin, hosts) {
  const ca = readFileSync(standin.certFile)
  const targets = new Map([
    [hosts.api, 'http://' + standin.apiHost],
    [hosts.extract, 'http://' + standin.apiHost],
    [hosts.site, 'https://' + standin.siteHost],
  ])
  return (address, options) => {
    const url = new URL(address)
    const target = targets.get(url.host)
    if (!target) return Promise.reject(new Error('no stand-in for ' + url.host))
    return forward(new URL(url.pathname + url.search, target), options, ca).then((reply) => ({ ...reply, url: address }))
  }
}
