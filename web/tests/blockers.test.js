import { beforeAll, expect, test } from 'vitest'
import { installInputBlockers } from '../src/blockers.js'

beforeAll(() => installInputBlockers())

function dispatched(event) {
  document.body.dispatchEvent(event)
  return event.defaultPrevented
}

const key = (init) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })

test.each([
  ['F1', key({ key: 'F1', keyCode: 112 }), true],
  ['F5', key({ key: 'F5', keyCode: 116 }), true],
  ['F12', key({ key: 'F12', keyCode: 123 }), true],
  ['F13 (key code 124)', key({ key: 'F13', keyCode: 124 }), false],
  ['Ctrl+S', key({ key: 's', keyCode: 83, ctrlKey: true }), true],
  ['Ctrl+F', key({ key: 'f', keyCode: 70, ctrlKey: true }), true],
  ['Ctrl+Shift+S (key "S")', key({ key: 'S', keyCode: 83, ctrlKey: true, shiftKey: true }), false],
  ['S alone', key({ key: 's', keyCode: 83 }), false],
  ['Ctrl+C', key({ key: 'c', keyCode: 67, ctrlKey: true }), false],
  ['the context menu', new MouseEvent('contextmenu', { bubbles: true, cancelable: true }), true],
  ['a double click', new MouseEvent('dblclick', { bubbles: true, cancelable: true }), true],
  ['the start of a selection', new Event('selectstart', { bubbles: true, cancelable: true }), true],
  ['a single click', new MouseEvent('click', { bubbles: true, cancelable: true }), false],
])('%s: cancelled %s', (_, event, cancelled) => {
  expect(dispatched(event)).toBe(cancelled)
})
