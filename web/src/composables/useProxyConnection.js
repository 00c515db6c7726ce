// What the three IP pages share about their connection: the current-connection record kept in
// `<page>CurChangeIp` (its password sealed at rest), connecting and disconnecting through
// `ProxyService` (which also switches the tray icon), and the elapsed-connection count.
//
// A connect is an attempt (see `useAttempt`): a newer connect, every stop the page sends and the
// end of the page end it, so that no `set_proxy` of a connect the customer has ended can follow
// the stop, and a page that shows disconnected has the computer disconnected.
import { reactive, toRaw, watch } from 'vue'
import { ProxyService } from '../service.js'
import { curChangeIpKey, readCurChangeIp, readCurChangeIpText, writeCurChangeIp } from '../storage/curChangeIp.js'
import { openSecret, sealSecret } from '../storage/sealedSecret.js'
import { useInterval } from './useInterval.js'
import { useAttempt } from './useAttempt.js'
/** @import { CurChangeIp } from '../storage/curChangeIp.js' */

const TICK_MS = 1000
// A count that starts this close to the connection's start begins at zero.
const FRESH_START_S = 5

const unixSeconds = () => Math.floor(Date.now() / 1000)
const twoDigits = (value) => String(value).padStart(2, '0')

// "hh:mm:ss" of a count of seconds; the hours may grow past two digits.
export function formatElapsed(seconds) {
  const hours = Math.floor(seconds / 3600)
  const minutes = Math.floor(seconds / 60) % 60
  return [hours, minutes, seconds % 60].map(twoDigits).join(':')
}

// `ProxyService.stop`, resolved once it has finished, whether it succeeded or not (a failure is
// written to the console only: no page reports it).
export async function stopProxy() {
  try {
    await new ProxyService().stop()
  } catch (error) {
    console.error(error)
  }
}

/**
 * The connection of one IP page.
 *
 * @param {'dongtai'|'jingtai'|'box'} page the page name; the record is kept under page + "CurChangeIp"
 * @param {CurChangeIp & { passwd?: string }} initial the record's initial values; a `passwd` field, when the page has one,
 *   is kept in memory and stored only sealed (`sealedPasswd`)
 * @returns {{
 *   connection: CurChangeIp & { passwd?: string },
 *   restore: () => Generator<Promise<string>, boolean, string>,
 *   save: () => void,
 *   reset: () => void,
 *   connect: (work: (signal: AbortSignal) => Generator) => Promise<unknown>,
 *   startProxy: (mode: number, ip: string, port: string, uname: string, passwd: string, dialtype?: string, signal?: AbortSignal) => Promise<boolean|null>,
 *   stopProxy: () => Promise<void>,
 *   startTimer: () => void,
 *   stopTimer: () => void,
 * }}
 *   - `connection`: the reactive record; every change of a field is written to local storage at once.
 *   - `restore()`: a step of an attempt (`yield* restore()`): replaces the record by the stored one,
 *     its password unsealed (the empty text when it cannot be opened, e.g. after the browser data
 *     was cleared); nothing when none is stored. Answers whether the stored record's password is
 *     lost: it names a user or holds a sealed password, and no password could be opened.
 *   - `save()`: writes the record now, changed or not.
 *   - `reset()`: back to the initial values (written like any change).
 *   - `connect(work)`: runs `work(signal)` as the page's connect attempt (`useAttempt`), ending
 *     the one before; `stopProxy` and the end of the page end it too.
 *   - `startProxy(...)`: `ProxyService.start` with the proxy type `dialtype` ("socks5" unless
 *     given) and the attempt's `signal`: true once `set_proxy` has resolved, false when refused
 *     before any native call (empty ip or port), null when a native call rejected (written to the
 *     console only; the pages do not report it) or the attempt ended before `set_proxy` went out.
 *   - `stopProxy()`: ends the connect attempt, then the module's `stopProxy`.
 *   - `startTimer()`: the elapsed count from `connection.start_time` (a count under 5 s begins at
 *     0): `timeFormat` "00:00:00" at once, then "hh:mm:ss" every second. Replaces a running count.
 *   - `stopTimer()`: ends the count, if any. Also done when the page's scope ends (unmount).
 */
export function useProxyConnection(page, initial) {
  const label = curChangeIpKey(page)
  const hasPassword = 'passwd' in initial
  const connection = reactive({ ...initial })
  const elapsedTimer = useInterval()
  const attempt = useAttempt()
  // The last sealing, reused while the password is unchanged (the record is written every second).
  let sealed = { passwd: '', value: null }
  let sealing = null
  // The record's text as this page last wrote it.
  let written = null

  async function seal(passwd) {
    if (sealing === passwd) return
    sealing = passwd
    try {
      const value = await sealSecret(label, passwd)
      if (connection.passwd !== passwd) return
      sealed = { passwd, value }
      // What was written meanwhile lacks it, also when the page has gone since; a record that is
      // no longer the one this page wrote (storage cleared, the page opened anew) is left alone.
      if (readCurChangeIpText(page) === written) save()
    } catch (error) {
      // Without WebCrypto or IndexedDB the password is not kept at all.
      console.error(error)
    } finally {
      if (sealing === passwd) sealing = null
    }
  }

  function save() {
    const { passwd, ...record } = toRaw(connection)
    if (hasPassword && passwd !== '') {
      if (sealed.passwd === passwd && sealed.value) record.sealedPasswd = sealed.value
      else seal(passwd)
    }
    written = writeCurChangeIp(page, record)
  }

  function* restore() {
    // A clear `passwd` in a stored record is never taken over: the password comes only sealed.
    /** @type {CurChangeIp & { passwd?: unknown }} */
    const stored = readCurChangeIp(page)
    if (!stored) return false
    const { sealedPasswd, passwd, ...fields } = stored
    if (!hasPassword) {
      Object.assign(connection, fields)
      return false
    }
    const opened = yield openSecret(label, sealedPasswd)
    sealed = { passwd: opened, value: opened === '' ? null : sealedPasswd }
    // The password first, so that no write in between drops the sealed one.
    Object.assign(connection, { passwd: opened, ...fields })
    return opened === '' && (sealedPasswd !== undefined || Boolean(fields.uname))
  }

  function reset() {
    Object.assign(connection, initial)
  }

  async function startProxy(mode, ip, port, uname, passwd, dialtype = 'socks5', signal = undefined) {
    try {
      return await new ProxyService().start(mode, ip, port, uname, passwd, dialtype, signal)
    } catch (error) {
      if (!signal?.aborted || error !== signal.reason) console.error(error)
      return null
    }
  }

  function stop() {
    attempt.end()
    return stopProxy()
  }

  function startTimer() {
    connection.timeFormat = '00:00:00'
    let count = unixSeconds() - connection.start_time
    if (count < FRESH_START_S) count = 0
    elapsedTimer.start(() => {
      count += 1
      connection.timeFormat = formatElapsed(count)
    }, TICK_MS)
  }

  watch(connection, save, { deep: true, flush: 'sync' })

  return { connection, restore, save, reset, connect: attempt.run, startProxy, stopProxy: stop, startTimer, stopTimer: elapsedTimer.stop }
}
