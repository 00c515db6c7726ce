// Every test file runs on a clock of its own that keeps pace with real time. The component kit
// leaves timers behind (a toast closes after its time, and its element is removed two seconds
// later, through the document's animation frames); they end with the file, so none of them fires
// into a document that is already gone.
import { afterAll, beforeAll, vi } from 'vitest'

beforeAll(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
})

afterAll(() => {
  vi.clearAllTimers()
  vi.useRealTimers()
})
