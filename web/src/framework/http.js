// HTTP requests through the native HTTP client, outside the web view's own network stack: method,
// headers, body, connect time-out in milliseconds and a proxy for all, http or https traffic.
import { invoke } from './core.js'

function headerPairs(headers) {
  if (!headers) return []
  const entries = Array.isArray(headers) ? headers : headers instanceof Headers ? [...headers] : Object.entries(headers)
  return entries.map(([name, value]) => [String(name), String(value)])
}

// Only the proxies that name an address; an empty one means none.
function proxyConfig(proxy) {
  if (!proxy) return null
  const config = {}
  for (const kind of ['all', 'http', 'https']) {
    const address = typeof proxy[kind] === 'object' && proxy[kind] !== null ? proxy[kind].url : proxy[kind]
    if (address) config[kind] = { url: String(address) }
  }
  return Object.keys(config).length ? config : null
}

// Headers the browser's Headers would refuse are left out rather than failing the response.
function responseHeaders(pairs) {
  const headers = new Headers()
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value)
    } catch {
      // not a valid header name or value for the page
    }
  }
  return headers
}

function decodeBase64(text) {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export async function fetch(url, { method = 'GET', headers, body, connectTimeout, proxy } = {}) {
  const clientConfig = {
    method: String(method).toUpperCase(),
    url: String(url),
    headers: headerPairs(headers),
    data: body === undefined || body === null ? null : String(body),
    connectTimeout: connectTimeout ?? null,
    proxy: proxyConfig(proxy),
  }
  const rid = await invoke('plugin:http|fetch', { clientConfig })
  const head = await invoke('plugin:http|fetch_send', { rid })
  // The native side holds the body until it is read or cancelled.
  let bytes = null
  const read = () => (bytes ??= invoke('plugin:http|fetch_read_body', { rid: head.rid }).then(decodeBase64))
  const text = async () => new TextDecoder().decode(await read())
  const cancel = async () => {
    if (bytes !== null) return
    bytes = Promise.reject(new TypeError('the body was cancelled'))
    bytes.catch(() => {})
    await invoke('plugin:http|fetch_cancel', { rid: head.rid })
  }
  return {
    status: head.status,
    statusText: head.statusText,
    ok: head.status >= 200 && head.status < 300,
    url: head.url,
    headers: responseHeaders(head.headers),
    text,
    json: async () => JSON.parse(await text()),
    cancel,
  }
}
