// Sealing a secret for local storage, in real Chromium: WebCrypto's AES-GCM with a non-extractable
// key kept in the page's IndexedDB.
import { after, before, beforeEach, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'
import { serveWebBuild } from './support/serve.mjs'

const MODULE = new URL('../../web/src/storage/sealedSecret.js', import.meta.url)
const LABEL = 'jingtaiCurChangeIp'

let root
let site
let browser
let context

before(async () => {
  root = await mkdtemp(join(tmpdir(), 'korvane-sealed-'))
  await writeFile(join(root, 'index.html'), '<!doctype html><title>sealed</title>')
  site = await serveWebBuild(root)
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] })
})
after(async () => {
  await browser?.close()
  await site?.close()
  await rm(root, { recursive: true, force: true })
})
beforeEach(async () => {
  await context?.close()
  context = await browser.newContext()
})

// A document of the site with the module loaded as `window.sealed`.
async function openDocument() {
  const page = await context.newPage()
  await page.goto(site.origin + '/')
  const source = await readFile(MODULE, 'utf8')
  await page.evaluate(async (text) => {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }))
    window.sealed = await import(url)
  }, source)
  return page
}

const seal = (page, label, text) => page.evaluate(([l, t]) => window.sealed.sealSecret(l, t), [label, text])
const open = (page, label, sealed) => page.evaluate(([l, s]) => window.sealed.openSecret(l, s), [label, sealed])

describe('sealed secrets', () => {
  it('open again in a later document, while the record holds only the nonce and the ciphertext', async () => {
    const first = await openDocument()
    const text = 'Xr7vQ2pa密码'
    const sealed = await seal(first, LABEL, text)
    assert.deepEqual(Object.keys(sealed).sort(), ['data', 'iv'])
    assert.equal(Buffer.from(sealed.iv, 'base64').length, 12)
    assert.equal(Buffer.from(sealed.data, 'base64').length, Buffer.byteLength(text) + 16)
    assert.ok(!JSON.stringify(sealed).includes('Xr7vQ2pa'))
    assert.ok(!Buffer.from(sealed.data, 'base64').toString('latin1').includes('Xr7vQ2pa'))
    await first.close()

    const later = await openDocument()
    assert.equal(await open(later, LABEL, sealed), text)
  })

  it('use a fresh nonce for every sealing', async () => {
    const page = await openDocument()
    const one = await seal(page, LABEL, 'pw0')
    const two = await seal(page, LABEL, 'pw0')
    assert.notEqual(one.iv, two.iv)
    assert.notEqual(one.data, two.data)
  })

  it('keep a non-extractable AES-GCM key in IndexedDB', async () => {
    const page = await openDocument()
    await seal(page, LABEL, 'pw0')
    const key = await page.evaluate(async () => {
      const db = await new Promise((resolve, reject) => {
        const opening = indexedDB.open('korvane')
        opening.onsuccess = () => resolve(opening.result)
        opening.onerror = () => reject(opening.error)
      })
      const stored = await new Promise((resolve) => {
        const reading = db.transaction('keys').objectStore('keys').get('secret')
        reading.onsuccess = () => resolve(reading.result)
      })
      db.close()
      const exported = await crypto.subtle.exportKey('raw', stored).then(() => 'exported', (error) => error.name)
      return { type: stored.constructor.name, algorithm: stored.algorithm, extractable: stored.extractable, usages: stored.usages, exported }
    })
    assert.deepEqual(key, {
      type: 'CryptoKey', algorithm: { name: 'AES-GCM', length: 256 }, extractable: false, usages: ['encrypt', 'decrypt'], exported: 'InvalidAccessError',
    })
  })

  it('open as the empty text what was not sealed, or not under this label, or was damaged', async () => {
    const page = await openDocument()
    const sealed = await seal(page, LABEL, 'pw0')
    const data = Buffer.from(sealed.data, 'base64')
    data[0] ^= 1
    const cases = [
      ['another label', 'boxCurChangeIp', sealed],
      ['a changed ciphertext', LABEL, { ...sealed, data: data.toString('base64') }],
      ['another nonce', LABEL, { ...sealed, iv: Buffer.alloc(12).toString('base64') }],
      ['no record', LABEL, null],
      ['an empty record', LABEL, {}],
      ['a record of numbers', LABEL, { iv: 1, data: 2 }],
      ['text that is no base64', LABEL, { iv: '***', data: '***' }],
    ]
    for (const [what, label, record] of cases) assert.equal(await open(page, label, record), '', what)
    assert.equal(await open(page, LABEL, sealed), 'pw0')
  })

  it('lose what was sealed once the browser data is cleared, and seal again with a new key', async () => {
    const page = await openDocument()
    const sealed = await seal(page, LABEL, 'pw0')
    await page.evaluate(() => new Promise((resolve) => (indexedDB.deleteDatabase('korvane').onsuccess = resolve)))
    const later = await openDocument()
    assert.equal(await open(later, LABEL, sealed), '')
    const again = await seal(later, LABEL, 'pw1')
    assert.equal(await open(later, LABEL, again), 'pw1')
  })

  it('agree on one key when two documents seal at once on first use', async () => {
    const [one, two] = [await openDocument(), await openDocument()]
    const [a, b] = await Promise.all([seal(one, LABEL, 'from one'), seal(two, LABEL, 'from two')])
    assert.equal(await open(one, LABEL, b), 'from two')
    assert.equal(await open(two, LABEL, a), 'from one')
  })
})
