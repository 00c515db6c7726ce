// The settings and account pages in real Chromium, against the stand-in service and a fake native side.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { TOKEN } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { bodyOf, dismissToasts, eventually, expectToast, markDocument, paths, storage, waitForReloadAt } from './support/page.mjs'

const OPENING_MS = 500
// The page's own text for a failed check whose reply says nothing.
const CHECK_FAILED = '检查更新失败'
const DOWNLOAD_URL = 'https://www.korvane.example/download/korvane-3.1.0.exe'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const signedIn = (records = {}) => ({ token: TOKEN, activeIndex: 'set', ...records })

// Opens the settings page inside the layout, once it shows the version.
async function openSettings(records = signedIn()) {
  const opened = await harness.open('/set', { storage: records })
  await opened.page.locator('.set').waitFor()
  await opened.page.clock.runFor(OPENING_MS)
  return opened
}

const checkButton = (page) => page.locator('.versionRow .layui-btn', { hasText: '检查更新' })
const downloadLink = (page) => page.locator('.versionRow a', { hasText: '去下载' })
const versionChecks = (standin) => paths(standin).filter((path) => path === 'tool/check_version').length

describe('settings page', () => {
  it('shows the version without the layout\'s ".100" and the button "检查更新"', async () => {
    const { page } = await openSettings()
    await page.locator('.version', { hasText: '当前版本:3.0.6' }).waitFor()
    assert.equal(await page.locator('.version').textContent(), '当前版本:3.0.6')
    assert.equal(await page.locator('.title').textContent(), '检查更新')
    assert.equal(await checkButton(page).count(), 1)
    assert.equal(await downloadLink(page).count(), 0)
  })

  it('writes setconfig back when it is stored, and never creates it', async () => {
    const cases = [
      { stored: undefined, after: undefined },
      { stored: '{"set":["1","2","3"],"mode":1}', after: '{"set":["1","2","3"],"mode":1}' },
      { stored: '{ "set": ["2"], "mode": 2 }', after: '{"set":["2"],"mode":2}' },
      { stored: 'not json', after: 'not json' },
    ]
    for (const { stored, after } of cases) {
      const { page } = await openSettings(signedIn({ setconfig: stored }))
      await page.locator('.version', { hasText: '3.0.6' }).waitFor()
      assert.equal((await storage(page)).setconfig, after, String(stored))
    }
  })

  it('checks with cur_version and type 1; up to date says so and leaves the button for another check', async () => {
    const { page, standin } = await openSettings()
    await page.locator('.version', { hasText: '3.0.6' }).waitFor()
    await checkButton(page).click()
    await expectToast(page, '当前已是最新版本')
    assert.equal(await page.locator('.layui-layer-msg', { hasText: '当前已是最新版本' }).locator('.layer-icon').count(), 0)
    assert.deepEqual(bodyOf(standin, 'tool/check_version'), { cur_version: '3.0.6', type: 1 })
    assert.equal(standin.requests.at(-1).headers.authorization, TOKEN)
    await checkButton(page).click()
    await eventually(() => versionChecks(standin) === 2, 'the second check')
  })

  it('hides the button while a check runs', async () => {
    const { page, native, standin } = await openSettings()
    await page.locator('.version', { hasText: '3.0.6' }).waitFor()
    const release = native.hold('plugin:http|fetch_send')
    await checkButton(page).click()
    await eventually(() => versionChecks(standin) === 1, 'the check')
    assert.equal(await checkButton(page).count(), 0)
    assert.equal(await downloadLink(page).count(), 0)
    release()
    await expectToast(page, '当前已是最新版本')
    await checkButton(page).waitFor()
    assert.equal(versionChecks(standin), 1)
  })

  it('replaces the button by "去下载" to data.url for any code but 0, until the page is opened again', async () => {
    for (const code of [1, 2, '1']) {
      const { page, standin } = await openSettings()
      standin.answer('/v5/tool/check_version', { code, data: { url: DOWNLOAD_URL } })
      await checkButton(page).click()
      await downloadLink(page).waitFor()
      assert.equal(await downloadLink(page).getAttribute('href'), DOWNLOAD_URL)
      assert.equal(await downloadLink(page).getAttribute('target'), '_blank')
      assert.equal(await checkButton(page).count(), 0)

      await page.locator('.menuEntry', { hasText: '充值' }).click()
      await page.waitForURL((url) => url.pathname === '/chongzhi')
      await page.locator('.menuEntry', { hasText: '设置' }).click()
      await checkButton(page).waitFor()
      assert.equal(await downloadLink(page).count(), 0)
    }
  })

  it('brings the button back after a failed check, or a reply that names no download', async () => {
    const cases = [
      { answer: { status: 500 }, toast: '数据获取失败：Error: 连接服务器错误' },
      { answer: { body: '<html>bad gateway</html>' }, toast: '数据获取失败：SyntaxError' },
      { answer: { code: 2, info: '版本信息获取失败', data: null }, toast: '版本信息获取失败' },
      { answer: { code: 1, info: '暂无下载地址', data: { url: '' } }, toast: '暂无下载地址' },
      { answer: { code: 2, info: '', data: null }, toast: CHECK_FAILED },
      { answer: { body: 'null' }, toast: CHECK_FAILED },
    ]
    for (const { answer, toast } of cases) {
      const { page, standin } = await openSettings()
      standin.answer('/v5/tool/check_version', answer)
      await checkButton(page).click()
      await expectToast(page, toast)
      await checkButton(page).waitFor()
      assert.equal(await downloadLink(page).count(), 0, toast)
      await dismissToasts(page)
    }
  })

  it('shows no version and checks with an empty cur_version when the version cannot be read', async () => {
    const { page, native, standin } = await openSettings()
    await page.locator('.version', { hasText: '3.0.6' }).waitFor()
    const versionQueries = () => native.calls.filter((call) => call.cmd === 'plugin:app|version').length
    const queriesBefore = versionQueries()
    // Refused from the reloaded document's queries on: the layout's and the page's.
    native.reject('plugin:app|version', 'the application has no version')
    await page.reload({ waitUntil: 'domcontentloaded' })
    await page.locator('.set').waitFor()
    await page.clock.runFor(OPENING_MS)
    await eventually(() => versionQueries() === queriesBefore + 2, 'the version queries')
    await checkButton(page).click()
    await eventually(() => versionChecks(standin) === 1, 'the check')
    assert.deepEqual(bodyOf(standin, 'tool/check_version'), { cur_version: '', type: 1 })
    await downloadLink(page).waitFor()
    assert.equal(await page.locator('.version').textContent(), '当前版本:')
  })

  it('drops the token and reloads to the login page when the login has expired at the check', async () => {
    const { page, standin } = await openSettings()
    standin.answer('/v5/tool/check_version', { code: 666, info: '登录已过期，请重新登录' })
    await markDocument(page)
    await checkButton(page).click()
    await waitForReloadAt(page, '/login')
    assert.equal(versionChecks(standin), 1)
    assert.equal((await storage(page)).token, undefined)
  })

  it('sends an empty cur_version when the check comes before the version was read', async () => {
    const opened = await harness.open('/set', { storage: signedIn() })
    const { page, native, standin } = opened
    const releaseVersion = native.hold('plugin:app|version')
    // The held version query belongs to the reloaded document.
    await page.reload({ waitUntil: 'domcontentloaded' })
    await page.locator('.set').waitFor()
    await page.clock.runFor(OPENING_MS)
    await checkButton(page).click()
    await eventually(() => versionChecks(standin) >= 1, 'the check')
    assert.deepEqual(bodyOf(standin, 'tool/check_version'), { cur_version: '', type: 1 })
    releaseVersion()
    await page.locator('.version', { hasText: '当前版本:3.0.6' }).waitFor()
  })
})

describe('account page', () => {
  it('shows "账号" and nothing else, and sends no request', async () => {
    const { page, standin } = await harness.open('/account', { storage: signedIn({ activeIndex: 'account' }) })
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS)
    await page.waitForURL((url) => url.pathname === '/account')
    const content = page.locator('.indexContent')
    await content.getByText('账号').waitFor()
    assert.equal((await content.innerText()).trim(), '账号')
    assert.deepEqual(paths(standin), [])
  })
})
