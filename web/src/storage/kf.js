/**
 * `kf`: the login reply's `kf` object, the addresses of the mobile apps (shown as QR codes).
 * @typedef {object} Kf
 * @property {string} [android_url]
 * @property {string} [ios_url]
 */

const KEY = 'kf'

/** @param {Kf} kf */
export function writeKf(kf) {
  localStorage.setItem(KEY, JSON.stringify(kf))
}

// A missing or unreadable record counts as an empty object.
/** @returns {Kf} */
export function readKf() {
  try {
    const record = JSON.parse(localStorage.getItem(KEY))
    return record !== null && typeof record === 'object' ? record : {}
  } catch {
    return {}
  }
}
