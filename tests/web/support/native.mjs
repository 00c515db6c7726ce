// A fake of the native side for page tests: it puts `window.__KORVANE_INTERNALS__` (`invoke` and
// `onEvent`, exactly the bridge's primitive) into every document of a page before its own scripts,
// records every call in order across reloads, answers the program's commands and the framework's
// window, app and event commands, and carries the HTTP facility's requests to the stand-in service.

const PRIMITIVE = () => {
  // The addresses of the HTTP facility's requests of this document, recorded as the page makes
  // them, before any of them has travelled anywhere.
  window.__korvaneFetches = []
  window.__KORVANE_INTERNALS__ = {
    async invoke(cmd, args = {}) {
      if (cmd === 'plugin:http|fetch') window.__korvaneFetches.push(args.clientConfig?.url)
      // As JSON, the way the native side receives the arguments.
      const answer = await window.__korvaneNative(cmd, JSON.parse(JSON.stringify(args)))
      if (answer.ok) return answer.value
      throw answer.error
    },
    onEvent(dispatch) {
      window.__korvaneDispatch = dispatch
    },
  }
}

export const APP_VERSION = '3.0.6'

export class FakeNative {
  // `transport(url, { method, headers, body })` carries the HTTP facility's requests;
  // `dialPort` is what `get_dial_port` gives.
  constructor({ transport, dialPort = 24567 }) {
    this.transport = transport
    this.dialPort = dialPort
    this.calls = []
    this.holds = new Map()
    this.rejections = new Map()
    // Whether the system's handler opens the addresses that the shell facility is given.
    this.systemOpens = true
    this.listeners = 0
    this.lastRid = 0
    this.requests = new Map()
    this.bodies = new Map()
  }

  async attach(page) {
    await page.exposeBinding('__korvaneNative', (_source, cmd, args) => this.#answer(cmd, args))
    await page.addInitScript(PRIMITIVE)
  }

  // Names of the recorded commands, in call order, leaving out the HTTP facility's.
  commands() {
    return this.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:http|'))
  }

  // Makes the next calls of `cmd` wait until the returned function is called.
  hold(cmd) {
    let release
    this.holds.set(cmd, new Promise((resolve) => (release = resolve)))
    return () => {
      this.holds.delete(cmd)
      release()
    }
  }

  // Makes the next calls of `cmd` reject with `text`, as the native side rejects a command.
  reject(cmd, text) {
    this.rejections.set(cmd, text)
  }

  // Emits a native event to the page, as the native side does through the installed dispatcher.
  emit(page, name, payload = null) {
    return page.evaluate(([event, data]) => window.__korvaneDispatch?.(event, data), [name, payload])
  }

  async #answer(cmd, args) {
    this.calls.push({ cmd, args })
    await this.holds.get(cmd)
    if (this.rejections.has(cmd)) return { ok: false, error: this.rejections.get(cmd) }
    try {
      return { ok: true, value: await this.#run(cmd, args) }
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) }
    }
  }

  // The HTTP facility's protocol: "fetch" starts a request and gives its id, "fetch_send" gives
  // the response with the id of its body, "fetch_read_body" gives the body in base64.
  async #http(cmd, { clientConfig, rid }) {
    switch (cmd) {
      case 'plugin:http|fetch': {
        const { url, method = 'GET', headers = [], data } = clientConfig
        const reply = this.transport(url, { method, headers: Object.fromEntries(headers), body: data ?? undefined })
        reply.catch(() => {})
        this.requests.set(++this.lastRid, reply)
        return this.lastRid
      }
      case 'plugin:http|fetch_send': {
        const reply = await this.#take(this.requests, rid)
        this.bodies.set(++this.lastRid, reply.body)
        const headers = Object.entries(reply.headers).map(([name, value]) => [name, String(value)])
        return { status: reply.status, statusText: reply.statusText, url: reply.url, headers, rid: this.lastRid }
      }
      case 'plugin:http|fetch_read_body':
        return (await this.#take(this.bodies, rid)).toString('base64')
      case 'plugin:http|fetch_cancel':
        this.requests.delete(rid)
        this.bodies.delete(rid)
        return null
    }
    throw new Error('Command ' + cmd + ' not found')
  }

  // The shell facility's answers, in the real one's texts: none names the address, which may
  // carry the login token.
  #open({ path, with: program }) {
    if (program !== undefined && program !== null) {
      throw new Error('opening with a chosen program is not supported; the system\'s default handler opens addresses')
    }
    if (!/^(https?:\/\/|mailto:|tel:)./.test(path)) throw new Error('only web, mail and telephone addresses are opened')
    if (/[\s"<>\\^`{|}]|%(?![0-9A-Fa-f]{2})/.test(path)) throw new Error('not a valid address')
    if (!this.systemOpens) throw new Error('the system could not open the address')
    return null
  }

  #take(table, rid) {
    const entry = table.get(rid)
    if (entry === undefined) throw new Error('no request with id ' + rid)
    table.delete(rid)
    return entry
  }

  async #run(cmd, args) {
    if (cmd.startsWith('plugin:http|')) return this.#http(cmd, args)
    switch (cmd) {
      case 'get_dial_port':
        return this.dialPort
      case 'plugin:app|version':
        return APP_VERSION
      case 'plugin:event|listen':
        return ++this.listeners
      case 'set_proxy':
      case 'stop_proxy':
      case 'tray_show':
      case 'tray_hide':
      case 'tray_close':
      case 'tray_set_icon_use':
      case 'tray_set_icon_default':
        return null
    }
    if (cmd === 'plugin:shell|open') return this.#open(args)
    if (cmd.startsWith('plugin:window|') || cmd === 'plugin:event|unlisten') return null
    throw new Error('Command ' + cmd + ' not found')
  }
}
