// `kf`: the login reply's `kf` object, the addresses of the mobile apps.

const KEY = 'kf'

export function writeKf(kf) {
  localStorage.setItem(KEY, JSON.stringify(kf))
}

// A missing or unreadable record counts as an empty object.
export function readKf() {
  try {
    const record = JSON.parse(localStorage.getItem(KEY))
    return record !== null && typeof record === 'object' ? record : {}
  } catch {
    return {}
  }
}
