// The one way into the native side: the command bridge that the desktop framework puts into every
// page of the application's own origin. Resolves with the command's JSON result, rejects with its
// error text.
export function invoke(cmd, args = {}) {
  const bridge = window.__KORVANE_INTERNALS__
  if (!bridge) return Promise.reject('the desktop bridge is not available in this page')
  return bridge.invoke(cmd, args)
}
