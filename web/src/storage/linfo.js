/**
 * `linfo`: the login form as last submitted, without the password, so the login page can refill it.
 * @typedef {object} Linfo
 * @property {string} username the phone number
 * @property {string[]} isagree holds "1" once the terms were accepted
 * @property {string} phone_code
 * @property {string} pcode the invitation code
 */

const KEY = 'linfo'

// Fields that are kept; the password is deliberately not among them.
/** @param {Linfo & { password?: string }} form */
export function writeLinfo({ username, isagree, phone_code, pcode }) {
  localStorage.setItem(KEY, JSON.stringify({ username, isagree, phone_code, pcode }))
}

// The stored form, or null when none was stored or the record is unreadable.
/** @returns {Linfo|null} */
export function readLinfo() {
  try {
    const record = JSON.parse(localStorage.getItem(KEY))
    return record !== null && typeof record === 'object' ? record : null
  } catch {
    return null
  }
}
