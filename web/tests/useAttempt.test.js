import { afterEach, expect, test, vi } from 'vitest'
import { effectScope } from 'vue'
import { pause, useAttempt, useTasks } from '../src/composables/useAttempt.js'

let scope
function inScope(make) {
  scope = effectScope()
  return scope.run(make)
}

afterEach(() => {
  scope?.stop()
  vi.useRealTimers()
})

// A promise and the functions that settle it.
function gate() {
  let resolve, reject
  const promise = new Promise((ok, ko) => ((resolve = ok), (reject = ko)))
  return { promise, resolve, reject }
}

test('a run resumes with each settled value, a rejection thrown at its yield, and answers its result', async () => {
  const { run } = inScope(useTasks)
  const seen = []
  const result = await run(function* () {
    seen.push(yield Promise.resolve(1))
    try {
      yield Promise.reject(new Error('refused'))
    } catch (error) {
      seen.push(error.message)
    }
    return 'done'
  })
  expect(seen).toEqual([1, 'refused'])
  expect(result).toBe('done')
})

test.each([
  ['a newer run', (attempt) => attempt.run(function* () {
    yield Promise.resolve()
  })],
  ['end()', (attempt) => attempt.end()],
  ['the end of the page', () => scope.stop()],
])('%s ends the attempt under way: it stops at its wait, its finally runs, its signal is aborted', async (_, endIt) => {
  const attempt = inScope(useAttempt)
  const wait = gate()
  const steps = []
  let seenSignal
  const running = attempt.run(function* (signal) {
    seenSignal = signal
    try {
      steps.push('before')
      yield wait.promise
      steps.push('after')
    } finally {
      steps.push('finally')
    }
  })
  endIt(attempt)
  wait.resolve()
  expect(await running).toBeUndefined()
  expect(steps).toEqual(['before', 'finally'])
  expect(seenSignal.aborted).toBe(true)
})

test('runs of useTasks go on side by side and all end with the page; after it nothing starts', async () => {
  const { run } = inScope(useTasks)
  const wait = gate()
  const after = []
  const one = run(function* () {
    yield wait.promise
    after.push('one')
  })
  const two = run(function* () {
    yield wait.promise
    after.push('two')
  })
  scope.stop()
  wait.resolve()
  await Promise.all([one, two])
  const started = vi.fn()
  await run(function* () {
    started()
    yield Promise.resolve()
  })
  expect(after).toEqual([])
  expect(started).not.toHaveBeenCalled()
})

test('a run whose wait was not ended goes on; a pause waits its time', async () => {
  vi.useFakeTimers()
  const { run } = inScope(useTasks)
  const after = vi.fn()
  const running = run(function* () {
    yield pause(1000)
    after()
  })
  await vi.advanceTimersByTimeAsync(999)
  expect(after).not.toHaveBeenCalled()
  await vi.advanceTimersByTimeAsync(1)
  await running
  expect(after).toHaveBeenCalled()
})
