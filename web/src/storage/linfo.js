// `linfo`: the login form as last submitted, without the password, so the login page can refill it.

const KEY = 'linfo'

// Fields that are kept; the password is deliberately not among them.
export function writeLinfo({ username, isagree, phone_code, pcode }) {
  localStorage.setItem(KEY, JSON.stringify({ username, isagree, phone_code, pcode }))
}

// The stored form, or null when none was stored or the record is unreadable.
export function readLinfo() {
  try {
    const record = JSON.parse(localStorage.getItem(KEY))
    return record !== null && typeof record === 'object' ? record : null
  } catch {
    return null
  }
}
