// A fake of the native command primitive: records every invocation with its arguments as the
// native side receives them (JSON), and answers from a table of handlers (a handler's throw
// becomes a rejection with its text, as the native side rejects).
export function installBridge(handlers = {}) {
  const calls = []
  window.__KORVANE_INTERNALS__ = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      const handler = handlers[cmd] ?? (() => null)
      return new Promise((resolve, reject) => {
        try {
          resolve(handler(args))
        } catch (error) {
          reject(String(error instanceof Error ? error.message : error))
        }
      })
    },
    onEvent() {},
  }
  return calls
}
