// `activeIndex`: the last IP page ("dongtai", "jingtai" or "box"); after switching account, the
// menu entry that was active then.

const KEY = 'activeIndex'

export function readActiveIndex() {
  return localStorage.getItem(KEY) ?? ''
}

export function writeActiveIndex(name) {
  localStorage.setItem(KEY, name)
}
