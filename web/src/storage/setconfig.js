// `setconfig`: the settings page's stored choices, an object with `set` (texts "1", "2", "3")
// and `mode` (1). The interface never creates the record; it only writes back what is there.

const KEY = 'setconfig'

// The stored object, or null when there is no record or it is unreadable.
export function readSetconfig() {
  const text = localStorage.getItem(KEY)
  if (text === null) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

export function writeSetconfig(setconfig) {
  localStorage.setItem(KEY, JSON.stringify(setconfig))
}
