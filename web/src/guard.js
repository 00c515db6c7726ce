// The navigation guard: only "/login" without a token, never "/login" with one.
import { readToken } from './storage/token.js'

export function guard(to) {
  const loggedIn = readToken() !== ''
  if (loggedIn && to.path === '/login') return '/dongtai'
  if (!loggedIn && to.path !== '/login') return '/login'
  return true
}
