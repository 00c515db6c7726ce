// `proxy_url`: the local relay's address, "http://127.0.0.1:" and the dial port.
// It outlives the process while the dial port does not, so it is refreshed at every start.

const KEY = 'proxy_url'

export function readProxyUrl() {
  return localStorage.getItem(KEY) ?? ''
}

export function writeProxyUrl(address) {
  localStorage.setItem(KEY, address)
}
