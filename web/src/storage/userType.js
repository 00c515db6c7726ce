// `userType`: "dynamic" unless "static" or "dynamic" is already stored.

const KEY = 'userType'

export function settleUserType() {
  const stored = localStorage.getItem(KEY)
  if (stored !== 'static' && stored !== 'dynamic') localStorage.setItem(KEY, 'dynamic')
}
