import { afterEach, expect, test, vi } from 'vitest'
import { forgetToasts, shownToasts } from './support/toasts.js'
import { toastPlain } from '../src/toast.js'

afterEach(() => vi.useRealTimers())

test('a plain toast has no icon and runs its closing action when it disappears after 1,000 ms', async () => {
  forgetToasts()
  vi.useFakeTimers()
  const closed = vi.fn()
  toastPlain('已清空所有选择项', closed)
  const shown = shownToasts()
  vi.advanceTimersByTime(0)
  expect(await shown).toEqual([{ text: '已清空所有选择项', icon: 0 }])
  vi.advanceTimersByTime(999)
  expect(closed).not.toHaveBeenCalled()
  vi.advanceTimersByTime(1)
  expect(closed).toHaveBeenCalledTimes(1)
})
