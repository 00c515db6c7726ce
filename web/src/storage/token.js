// `token`: the session token from the login reply, exactly as the service sent it.

const KEY = 'token'

export function readToken() {
  return localStorage.getItem(KEY) ?? ''
}

export function writeToken(token) {
  localStorage.setItem(KEY, token)
}

export function removeToken() {
  localStorage.removeItem(KEY)
}
