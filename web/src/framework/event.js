// Native events for the page: each listener is registered with the native side, so that the
// permission check applies, and gets { event, payload } for every event of its name.
import { invoke } from './core.js'

const listeners = new Map()
let nextId = 0
let dispatching = false

function dispatchEvents() {
  if (dispatching) return
  window.__KORVANE_INTERNALS__?.onEvent((event, payload) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event === event) listener.handler({ event, payload })
    }
  })
  dispatching = true
}

export async function listen(event, handler) {
  dispatchEvents()
  const id = ++nextId
  await invoke('plugin:event|listen', { event, handler: id })
  listeners.set(id, { event, handler })
  return () => {
    listeners.delete(id)
    return invoke('plugin:event|unlisten', { event, eventId: id })
  }
}
