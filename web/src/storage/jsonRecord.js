// The IP pages' records are JSON objects in local storage; none of them ever holds a clear password.

// The object stored under `key`, or null when none is stored or it is unreadable or no object.
export function readRecord(key) {
  try {
    const record = JSON.parse(localStorage.getItem(key))
    return record !== null && typeof record === 'object' && !Array.isArray(record) ? record : null
  } catch {
    return null
  }
}

// Stores `record` as JSON; a `passwd` field handed in is left out. Answers the text stored.
export function writeRecord(key, record) {
  const { passwd, ...kept } = record
  const text = JSON.stringify(kept)
  localStorage.setItem(key, text)
  return text
}
