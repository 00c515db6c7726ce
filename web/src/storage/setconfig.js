/**
 * `setconfig`: the settings page's stored choices. The interface never creates the record; it
 * only writes back what is there.
 * @typedef {object} Setconfig
 * @property {string[]} set the texts "1", "2", "3"
 * @property {number} mode 1
 */

const KEY = 'setconfig'

// The stored object, or null when there is no record or it is unreadable.
/** @returns {Setconfig|null} */
export function readSetconfig() {
  const text = localStorage.getItem(KEY)
  if (text === null) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

/** @param {Setconfig} setconfig */
export function writeSetconfig(setconfig) {
  localStorage.setItem(KEY, JSON.stringify(setconfig))
}
