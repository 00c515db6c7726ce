// Keeps the web view from behaving like a browser: no function keys, save or find, context menu,
// double-click or text selection.

function blockKeys(event) {
  const functionKey = event.keyCode >= 112 && event.keyCode <= 123
  const saveOrFind = event.ctrlKey && (event.key === 's' || event.key === 'f')
  if (functionKey || saveOrFind) event.preventDefault()
}

function cancel(event) {
  event.preventDefault()
}

export function installInputBlockers(target = document) {
  target.addEventListener('keydown', blockKeys)
  target.addEventListener('contextmenu', cancel)
  target.addEventListener('dblclick', cancel)
  target.addEventListener('selectstart', cancel)
}
