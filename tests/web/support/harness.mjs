// Everything a page test needs: the stand-in service, the built pages served on loopback, real
// Chromium, and per test a fresh page with the fake native side, on a fake clock.
import { afterEach } from 'node:test'
import { chromium } from 'playwright-core'
import { startStandin } from '../../support/standin/standin.js'
import { serveWebBuild } from './serve.mjs'
import { standinTransport } from './http.mjs'
import { FakeNative } from './native.mjs'

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// The build's settings; the CTest registration passes the configured ones.
const HOSTS = {
  api: process.env.KORVANE_API_HOST ?? '127.0.0.1:30080',
  extract: process.env.KORVANE_EXTRACT_HOST ?? '127.0.0.1:30080',
  site: process.env.KORVANE_SITE_HOST ?? '127.0.0.1:30443',
}

// Runs in the page before its scripts: a new page starts from `records` alone; its reloads keep
// whatever the page stored (the tab's session storage remembers that it was seeded).
function seedStorage({ origin, seed, records }) {
  if (location.origin !== origin || sessionStorage.getItem('korvaneTestSeed') === seed) return
  localStorage.clear()
  for (const [key, value] of Object.entries(records)) localStorage.setItem(key, value)
  sessionStorage.setItem('korvaneTestSeed', seed)
}

// Exceptions that no page code caught fail the test whose page threw them.
const pageErrors = []
afterEach(() => {
  const errors = pageErrors.splice(0)
  if (errors.length) throw new Error('uncaught page exception: ' + errors.map((error) => error.stack ?? error.message).join('\n'))
})

export async function startHarness() {
  const webRoot = process.env.KORVANE_WEB_DIST
  if (!webRoot) throw new Error('KORVANE_WEB_DIST names no web build')
  const standin = await startStandin({ apiPort: 0, sitePort: 0 })
  const web = await serveWebBuild(webRoot)
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
  const transport = standinTransport(standin, HOSTS)
  // One context for the whole suite keeps its HTTP cache; every test gets a page of its own,
  // whose local storage is emptied and seeded when it first loads. The clock stands still from
  // the start of every page: only the test moves it.
  const context = await browser.newContext()
  let clockTime = Date.now()
  await context.clock.install({ time: clockTime })
  await context.clock.pauseAt((clockTime += 1000))
  let previous = null
  let seeds = 0

  // Opens `path` in a new page whose local storage holds exactly `storage` (key to text).
  async function open(path, { storage = {}, viewport = { width: 900, height: 660 } } = {}) {
    if (previous) {
      clockTime = await previous.evaluate(() => Date.now())
      await previous.close()
    }
    standin.reset()
    const page = await context.newPage()
    previous = page
    await page.clock.pauseAt((clockTime += 1000))
    await page.setViewportSize(viewport)
    page.on('pageerror', (error) => pageErrors.push(error))
    const native = new FakeNative({ transport })
    await native.attach(page)
    await page.addInitScript(seedStorage, { origin: web.origin, seed: String(++seeds), records: storage })
    // What the web view loads by itself from the service's hosts (images) reaches the stand-in too.
    await page.route(
      (url) => Object.values(HOSTS).includes(url.host),
      async (route) => {
        const reply = await transport(route.request().url(), { method: route.request().method() })
        await route.fulfill({ status: reply.status, headers: reply.headers, body: reply.body })
      },
    )
    await page.goto(web.origin + path, { waitUntil: 'domcontentloaded' })
    return { page, native, standin }
  }

  async function close() {
    await browser.close()
    await web.close()
    await standin.close()
  }

  return { standin, web, hosts: HOSTS, open, close }
}
