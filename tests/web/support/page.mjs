// Small readers of what a page test looks at: toasts, dialogs, stored keys and what travelled.
import assert from 'node:assert/strict'

// The toast showing `text`, once it is on screen.
export async function expectToast(page, text) {
  await page.locator('.layui-layer-msg', { hasText: text }).first().waitFor()
}

export function dialog(page) {
  return page.locator('.layui-layer').filter({ has: page.locator('.layui-layer-btn') })
}

export function storage(page) {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)))
}

const apiPath = (path) => path.replace(/^\/v5\//, '').replace(/^\//, '')

// Paths of the requests that reached the stand-in service, API calls without their "/v5/".
export function paths(standin) {
  return standin.requests.map((request) => apiPath(request.path))
}

// Paths of the requests that the page's document has made so far, as `paths` gives them, counted
// when the page makes them: a request still on its way to the stand-in is among them.
export async function pathsSent(page) {
  const urls = await page.evaluate(() => window.__korvaneFetches)
  return urls.map((url) => apiPath(new URL(url).pathname))
}

export function bodyOf(standin, path) {
  const request = standin.requests.findLast((candidate) => candidate.path.endsWith('/' + path))
  assert.ok(request, path + ' was not requested')
  return JSON.parse(request.body)
}

// The page's console errors from now on, as the lines it printed.
export function consoleErrors(page) {
  const lines = []
  page.on('console', (message) => message.type() === 'error' && lines.push(message.text()))
  return lines
}

// Marks the document so that a test can tell a reload from a route change.
export function markDocument(page) {
  return page.evaluate(() => (window.__korvaneTestMark = true))
}

export async function waitForReloadAt(page, path) {
  await page.waitForURL((url) => url.pathname === path)
  await page.waitForFunction(() => window.__korvaneTestMark === undefined)
}

// Waits (up to two seconds) until `condition()` holds; for what the page does after a native call.
export async function eventually(condition, what = 'condition') {
  for (let tries = 0; tries < 100; tries++) {
    if (await condition()) return
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
  assert.fail('timed out waiting for ' + what)
}


// Lets the toasts on screen run out (they cover what lies under them) and leave the page.
export async function dismissToasts(page) {
  await page.clock.runFor(3000)
  await page.locator('.layui-layer-msg').waitFor({ state: 'detached' })
}
