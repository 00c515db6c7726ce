import { afterEach, expect, test, vi } from 'vitest'
import { effectScope } from 'vue'
import { useInterval } from '../src/composables/useInterval.js'

let scope
function intervalInScope() {
  scope = effectScope()
  return scope.run(() => useInterval())
}

afterEach(() => {
  scope?.stop()
  vi.useRealTimers()
})

test('a new start replaces the running timer, and only the running one is current', () => {
  vi.useFakeTimers()
  const timer = intervalInScope()
  const ticks = []
  const first = timer.start(() => ticks.push('first'), 1000)
  vi.advanceTimersByTime(1000)
  const second = timer.start(() => ticks.push('second'), 1000)
  vi.advanceTimersByTime(2000)
  expect(ticks).toEqual(['first', 'second', 'second'])
  expect([timer.isCurrent(first), timer.isCurrent(second)]).toEqual([false, true])
  timer.stop()
  expect(timer.isCurrent(second)).toBe(false)
  expect(vi.getTimerCount()).toBe(0)
})

test('the timer ends with its scope', () => {
  vi.useFakeTimers()
  const timer = intervalInScope()
  const tick = vi.fn()
  const run = timer.start(tick, 1000)
  scope.stop()
  vi.advanceTimersByTime(5000)
  expect(tick).not.toHaveBeenCalled()
  expect(timer.isCurrent(run)).toBe(false)
  expect(vi.getTimerCount()).toBe(0)
})

test('a start once the scope has ended starts no timer', () => {
  vi.useFakeTimers()
  const timer = intervalInScope()
  scope.stop()
  const tick = vi.fn()
  expect(timer.start(tick, 1000)).toBeNull()
  vi.advanceTimersByTime(5000)
  expect(tick).not.toHaveBeenCalled()
  expect(vi.getTimerCount()).toBe(0)
})
