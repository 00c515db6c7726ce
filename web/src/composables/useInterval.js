// One repeating timer of a component: a new start replaces the running one, and the timer ends
// with the component (its scope), so that no tick outlives the page; once the scope has ended, a
// start (from work that was still waiting then) starts nothing.
import { getCurrentScope, onScopeDispose } from 'vue'

/**
 * @returns {{
 *   start: (tick: () => void, ms: number) => number,
 *   stop: () => void,
 *   isCurrent: (run: number) => boolean,
 * }}
 *   - `start(tick, ms)`: stops the running timer, then calls `tick` every `ms`; answers the run,
 *     which `isCurrent` recognises (null once the scope has ended).
 *   - `stop()`: ends the running timer, if any.
 *   - `isCurrent(run)`: whether `run` is still the running timer; a tick that awaited something
 *     checks it before acting, since the timer may have been stopped or replaced meanwhile.
 */
export function useInterval() {
  let running = null
  let ended = false

  function start(tick, ms) {
    stop()
    if (ended) return null
    running = setInterval(tick, ms)
    return running
  }

  function stop() {
    if (running === null) return
    clearInterval(running)
    running = null
  }

  const isCurrent = (run) => run !== null && run === running

  if (getCurrentScope()) {
    onScopeDispose(() => {
      ended = true
      stop()
    })
  }

  return { start, stop, isCurrent }
}
