// Work of a page that waits (a connect, the opening, a delayed save) and must not go on once it
// no longer counts. It is written as a generator function that yields every promise it waits
// for; the runner resumes it with the settled value (a rejection is thrown at the `yield`), and
// only while its run is live. An ended run stops at its next wait and does nothing more, its
// `finally` blocks still running. A generator cannot `await`, so no wait escapes the check.
import { getCurrentScope, onScopeDispose } from 'vue'

// Resolves with the generator's result, or undefined once the run ended at a wait.
async function drive(steps, signal) {
  let outcome = { value: undefined }
  for (;;) {
    const { value, done } = 'error' in outcome ? steps.throw(outcome.error) : steps.next(outcome.value)
    if (done) return value
    try {
      outcome = { value: await value }
    } catch (error) {
      outcome = { error }
    }
    if (signal.aborted) {
      steps.return(undefined)
      return undefined
    }
  }
}

/**
 * Runs that all end with the page (the current effect scope).
 * @returns {{ run: (work: (signal: AbortSignal) => Generator, controller?: AbortController) => Promise<unknown> }}
 *   `run(work)` starts `work(signal)` at once, its `signal` aborted when the run ends; after the
 *   page has ended nothing is started.
 */
export function useTasks() {
  const running = new Set()
  let ended = false

  function run(work, controller = new AbortController()) {
    if (ended) return Promise.resolve(undefined)
    running.add(controller)
    return drive(work(controller.signal), controller.signal).finally(() => running.delete(controller))
  }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      ended = true
      for (const controller of running) controller.abort()
    })
  }

  return { run }
}

/**
 * One attempt at a time: a new run ends the one before it, as does `end()` and the end of the page.
 * @returns {{ run: (work: (signal: AbortSignal) => Generator) => Promise<unknown>, end: () => void }}
 */
export function useAttempt() {
  const tasks = useTasks()
  let current = null

  function end() {
    current?.abort()
    current = null
  }

  function run(work) {
    end()
    current = new AbortController()
    return tasks.run(work, current)
  }

  return { run, end }
}

// A promise to yield for a pause of `ms`.
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
