// The main layout in real Chromium, against the stand-in service and a fake native side.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { TOKEN } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { signedIn } from './support/signedIn.mjs'
import { consoleErrors, dialog, eventually, expectToast, markDocument, storage, waitForReloadAt } from './support/page.mjs'

const OPENING_MS = 500
const ALL_GLYPHS = [
  'icon-weixin', 'icon-zhifubao', 'icon-gongsi', 'icon-shuaxin', 'icon-shezhi', 'icon-kehuguanli-zhanghuguanli',
  'icon-tuichu', 'icon-chongzhi', 'icon-IPtianjia', 'icon-huanying', 'icon-huoquIPdizhi', 'icon-tuichudenglu',
]

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

// IP pages that send a stop when they open.
const OPENING_STOP = ['/dongtai', '/jingtai', '/box']

// Opens the layout with the clock stopped and lets its 500 ms opening run to the quit registration
// and to the stop of an IP page shown, so that neither mixes with what a test counts.
async function openLayout(path, records) {
  const opened = await harness.open(path, { storage: records })
  const { page, native } = opened
  await page.locator('.indexLeft').waitFor()
  await page.clock.runFor(OPENING_MS)
  await eventually(() => native.commands().includes('plugin:event|listen'), 'the quit registration')
  if (OPENING_STOP.includes(new URL(page.url()).pathname)) {
    await eventually(() => native.commands().includes('stop_proxy'), 'the opening stop of the IP page')
  }
  return opened
}

const menuEntry = (page, label) => page.locator('.menuEntry', { hasText: label })
const pathOf = (page) => new URL(page.url()).pathname

describe('main layout', () => {
  it('opens at 900 x 506 on the stored page, masks the user name, shows the version and then listens for "quit"', async () => {
    const { page, native } = await harness.open('/jingtai', { storage: signedIn({ activeIndex: 'box' }) })
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS - 10)
    assert.ok(!native.commands().includes('plugin:window|set_size'))
    await page.clock.runFor(10)
    await eventually(() => native.commands().includes('plugin:event|listen'), 'the quit registration')

    // The IP pages shown on the way (the address's, then the stored one) each send their own
    // opening stop, independently of the layout's steps.
    await eventually(() => native.commands().filter((cmd) => cmd === 'stop_proxy').length === 2, 'the pages\' opening stops')
    const IP_PAGE_CALLS = ['plugin:http|', 'tray_set_icon_default', 'stop_proxy']
    const calls = native.calls.filter((call) => !IP_PAGE_CALLS.some((cmd) => call.cmd.startsWith(cmd)))
    const at = (cmd) => calls.findIndex((call) => call.cmd === cmd)
    assert.deepEqual(calls[at('plugin:window|set_size')].args.value, { Logical: { width: 900, height: 506 } })
    assert.ok(at('plugin:window|set_size') < at('plugin:window|center'))
    assert.equal(calls.at(-1).cmd, 'plugin:event|listen')
    assert.equal(calls.at(-1).args.event, 'quit')
    assert.equal(pathOf(page), '/box')

    assert.equal(await page.locator('.welcome').textContent(), '欢迎您！138****8000')
    await page.locator('.versionFooter', { hasText: '当前版本:3.0.6.100' }).waitFor()
    assert.equal(await page.locator('.menuEntry.active').textContent(), '住宅IP')
    assert.equal(await page.locator('.logoBlock[data-korvane-drag-region]').count(), 1)
    assert.equal(await page.locator('.indexTop[data-korvane-drag-region] .buttons[data-korvane-drag-region]').count(), 1)
  })

  it('ends its content area at the bottom of the window, below the 40 px title bar', async () => {
    const { page } = await openLayout('/', signedIn({ activeIndex: 'set' }))
    const box = await page.locator('.indexContent').evaluate((element) => {
      const { top, bottom } = element.getBoundingClientRect()
      return { top, bottom, window: window.innerHeight }
    })
    assert.deepEqual(box, { top: 40, bottom: box.window, window: box.window })
  })

  it('declares the icon font with its twelve glyph classes', async () => {
    const { page } = await openLayout('/', signedIn())
    const glyphs = await page.evaluate(async (classes) => {
      await document.fonts.ready
      return classes.map((name) => {
        const probe = document.createElement('i')
        probe.className = 'iconfont ' + name
        document.body.append(probe)
        const style = getComputedStyle(probe, '::before')
        const glyph = { content: style.content, family: style.fontFamily }
        probe.remove()
        return glyph
      })
    }, ALL_GLYPHS)
    const codes = glyphs.map(({ content }) => JSON.parse(content).codePointAt(0).toString(16))
    assert.deepEqual(codes, ['e63d', 'e654', 'e619', 'e61c', 'e643', 'e6a8', 'e6bc', 'e665', 'e628', 'e61d', 'e9ab', 'e67f'])
    assert.ok(glyphs.every(({ family }) => family.includes('iconfont')))
    assert.ok(await page.evaluate(() => document.fonts.check('16px iconfont', '\ue9ab')))
  })

  it('opens on "dongtai" and greets "****" for a WeChat login without a stored form', async () => {
    const { page } = await openLayout('/', signedIn({ linfo: undefined }))
    assert.equal(pathOf(page), '/dongtai')
    assert.equal((await storage(page)).activeIndex, 'dongtai')
    assert.equal(await page.locator('.welcome').textContent(), '欢迎您！****')
  })

  it('refuses to leave a connected IP page, and lets every other move through', async () => {
    const { page } = await openLayout('/', signedIn({ activeIndex: 'dongtai' }))
    assert.equal(pathOf(page), '/dongtai')
    await page.evaluate(() => localStorage.setItem('dongtaiCurChangeIp', JSON.stringify({ isLianJie: true })))
    await menuEntry(page, '充值').click()
    await expectToast(page, '请先断开当前连接')
    assert.equal(pathOf(page), '/dongtai')
    assert.equal(await page.locator('.menuEntry.active').textContent(), '动态IP')
    await menuEntry(page, '动态IP').click()
    assert.equal(pathOf(page), '/dongtai')

    await page.evaluate(() => localStorage.setItem('dongtaiCurChangeIp', JSON.stringify({ isLianJie: false })))
    const moves = [
      { label: '充值', path: '/chongzhi', activeIndex: 'dongtai', packages: false },
      { label: '设置', path: '/set', activeIndex: 'dongtai', packages: false },
      { label: '住宅IP', path: '/box', activeIndex: 'box', packages: true },
      { label: '数据中心IP', path: '/jingtai', activeIndex: 'jingtai', packages: true },
    ]
    for (const { label, path, activeIndex, packages } of moves) {
      await menuEntry(page, label).click()
      await page.waitForURL((url) => url.pathname === path)
      assert.equal((await storage(page)).activeIndex, activeIndex, label)
      assert.equal(await page.getByText('套餐购买').count(), packages ? 1 : 0, label)
    }
  })

  // Shown "/chongzhi" is no IP page and the target "/box" is connected: only the record of
  // activeIndex ("jingtai") decides.
  it('reads the record of the IP page named in activeIndex, not of the page shown or of the target', async () => {
    const { page } = await openLayout('/', signedIn({ activeIndex: 'jingtai', boxCurChangeIp: JSON.stringify({ isLianJie: true }) }))
    const jingtaiConnected = (isLianJie) =>
      page.evaluate((record) => localStorage.setItem('jingtaiCurChangeIp', record), JSON.stringify({ isLianJie }))
    await jingtaiConnected(false)
    await menuEntry(page, '充值').click()
    await page.waitForURL((url) => url.pathname === '/chongzhi')

    await jingtaiConnected(true)
    await menuEntry(page, '住宅IP').click()
    await expectToast(page, '请先断开当前连接')
    assert.equal(pathOf(page), '/chongzhi')
    assert.equal((await storage(page)).activeIndex, 'jingtai')

    await jingtaiConnected(false)
    await menuEntry(page, '住宅IP').click()
    await page.waitForURL((url) => url.pathname === '/box')
  })

  it('opens the web site\'s pages through the link jump with the token; the route stays', async () => {
    const { page, native } = await openLayout('/', signedIn({ activeIndex: 'dongtai' }))
    const site = harness.hosts.site
    const jump = (path) => `https://${site}/data.apps/jump?apptoken=${TOKEN}&url=https://${site}/${path}`
    const opened = () => native.calls.filter((call) => call.cmd === 'plugin:shell|open').map((call) => call.args)
    const button = (label) => page.locator('.indexTop .layui-btn', { hasText: label })
    // The purchase link follows the page recorded once its route change went through, as a person
    // clicks it only after the page has changed.
    const purchaseOn = async (label) => {
      await menuEntry(page, label).click()
      await eventually(async () => (await page.locator('.menuEntry.active').textContent()) === label, label)
      await button('套餐购买').click()
    }
    const clicks = [
      { click: () => button('官网').click(), path: '' },
      { click: () => button('套餐购买').click(), path: 'product.html' },
      { click: () => purchaseOn('数据中心IP'), path: 'staticip.html' },
      { click: () => purchaseOn('住宅IP'), path: 'product/box.html' },
      { click: () => menuEntry(page, '账户管理').click(), path: 'member/index.html' },
    ]
    for (const [index, { click, path }] of clicks.entries()) {
      await click()
      await eventually(() => opened().length === index + 1, path)
      assert.deepEqual(opened().at(-1), { path: jump(path) })
    }
    assert.equal(pathOf(page), '/box')
    assert.equal(await page.locator('.menuEntry.active').textContent(), '住宅IP')
  })

  it('a link that cannot be opened shows nothing and logs no part of the address', async () => {
    const { page, native } = await openLayout('/', signedIn())
    const errors = consoleErrors(page)
    native.systemOpens = false
    await menuEntry(page, '账户管理').click()
    await eventually(() => errors.length === 1, 'the logged failure')
    assert.deepEqual(errors, ['打开链接失败: the system could not open the address'])
    assert.equal(await page.locator('.layui-layer-msg').count(), 0)
  })

  it('names an unknown stored page "无效的板块" and still listens for "quit"', async () => {
    const { page, native } = await openLayout('/', signedIn({ activeIndex: 'nosuch' }))
    await expectToast(page, '无效的板块nosuch')
    assert.equal(await page.locator('.layui-layer-msg .layer-icon-ico2').count(), 1)
    assert.equal(native.calls.find((call) => call.cmd === 'plugin:event|listen').args.event, 'quit')
    assert.equal(pathOf(page), '/')
    assert.equal((await storage(page)).activeIndex, 'nosuch')
  })

  it('a page that fails to load is neither highlighted nor stored', async () => {
    const { page } = await openLayout('/', signedIn({ activeIndex: 'dongtai' }))
    await page.route((url) => /\/assets\/(jingtai|chongzhi)-[\w-]+\.js$/.test(url.pathname), (route) => route.abort())
    // The failed navigation ends in a logged error, or in an uncaught one.
    const failures = []
    page.on('console', (message) => message.type() === 'error' && failures.push(message.text()))
    page.on('pageerror', (error) => failures.push(error.message))
    for (const label of ['数据中心IP', '充值']) {
      failures.splice(0)
      await menuEntry(page, label).click()
      await eventually(() => failures.length > 0, 'the failure to load ' + label)
      assert.equal(pathOf(page), '/dongtai', label)
      assert.equal(await page.locator('.menuEntry.active').textContent(), '动态IP', label)
      assert.equal((await storage(page)).activeIndex, 'dongtai', label)
      assert.equal(await page.getByText('套餐购买').count(), 1, label)
    }
  })

  it('shows the QR codes of kf and the contact images in the title bar\'s popovers', async () => {
    const { page } = await openLayout('/', signedIn())
    await page.locator('.layui-btn', { hasText: '移动端' }).click()
    const mobile = page.locator('.popover', { hasText: 'Android' })
    await mobile.waitFor()
    assert.deepEqual(await mobile.locator('figcaption').allTextContents(), ['Android', 'ios'])
    assert.equal(await mobile.locator('canvas').count(), 2)

    await page.locator('.layui-btn', { hasText: '联系客服' }).click()
    const contact = page.locator('.popover', { hasText: '关注公众号' })
    await contact.waitFor()
    assert.deepEqual(await contact.locator('figcaption').allTextContents(), ['关注公众号', '客服微信号'])
    const images = contact.locator('img')
    await eventually(async () => (await images.evaluateAll((all) => all.map((image) => image.naturalWidth))).every((width) => width === 200), 'the contact images')
    await images.nth(1).click()
    const viewer = page.locator('.layui-layer-photos')
    await viewer.waitFor()
    assert.match(await viewer.locator('img').first().getAttribute('src'), /\/static\/202403\/default\/images\/ewm_png\.png$/)
  })

  it('exits in order: farewell toast, 1 s later the disconnect to its end, then tray_close', async () => {
    const { page, native } = await openLayout('/', signedIn())
    const opened = native.commands().length
    await page.locator('.windowButton[title="关闭到系统托盘"]').click()
    const exit = dialog(page)
    await exit.getByText('确定要退出岚舟代理').waitFor()
    assert.equal(await exit.locator('.layui-layer-title').textContent(), '系统提示')
    assert.deepEqual(await exit.locator('.layui-layer-btn a').allTextContents(), ['最小化到托盘', '切换账号', '退出', '继续使用'])

    const releaseStop = native.hold('stop_proxy')
    await exit.getByText('退出', { exact: true }).click()
    await expectToast(page, '再见,期待再次与您相遇')
    await page.clock.runFor(999)
    assert.deepEqual(native.commands().slice(opened), [])
    await page.clock.runFor(1)
    await expectToast(page, '已断开连接')
    await eventually(() => native.commands().includes('stop_proxy'), 'stop_proxy')
    await page.clock.runFor(5000)
    assert.deepEqual(native.commands().slice(opened), ['tray_set_icon_default', 'stop_proxy'])

    releaseStop()
    await eventually(() => native.commands().includes('tray_close'), 'tray_close')
    await page.clock.runFor(1500)
    await eventually(() => native.commands().includes('plugin:window|close'), 'the closing of the window')
    assert.deepEqual(native.commands().slice(opened), ['tray_set_icon_default', 'stop_proxy', 'tray_close', 'plugin:window|close'])
  })

  it('a rejected stop_proxy stops neither the exit (by "退出" or the quit dialog\'s "确定") nor the account switch', async () => {
    const STOP_FAILED = '停止代理服务失败: Failed to execute command: No such file or directory'
    const closeButton = (page) => page.locator('.windowButton[title="关闭到系统托盘"]').click()
    const trayQuit = (page, native) => native.emit(page, 'quit')
    const cases = [
      { ask: closeButton, choice: '退出', exits: true },
      { ask: trayQuit, choice: '确定', exits: true },
      { ask: trayQuit, choice: '切换账号', exits: false },
    ]
    for (const { ask, choice, exits } of cases) {
      const { page, native } = await openLayout('/', signedIn())
      native.reject('stop_proxy', STOP_FAILED)
      // The switch reloads the page as soon as the stop has failed, which can take its toast along
      // before a look finds it: the stop fails only once the toast has been seen.
      const releaseStop = exits ? () => {} : native.hold('stop_proxy')
      const opened = native.commands().length
      await markDocument(page)
      await ask(page, native)
      await dialog(page).getByText(choice, { exact: true }).click()
      await expectToast(page, exits ? '再见,期待再次与您相遇' : '已断开连接')
      if (!exits) {
        releaseStop()
        await waitForReloadAt(page, '/login')
        assert.deepEqual(native.commands().slice(opened, opened + 3), ['get_dial_port', 'tray_set_icon_default', 'stop_proxy'], choice)
        continue
      }
      await page.clock.runFor(1000)
      await expectToast(page, '已断开连接')
      await eventually(() => native.commands().includes('tray_close'), 'tray_close after ' + choice)
      assert.deepEqual(native.commands().slice(opened), ['tray_set_icon_default', 'stop_proxy', 'tray_close'], choice)
    }
  })

  it('"最小化到托盘" only closes the dialog, the minimise button minimises', async () => {
    const { page, native } = await openLayout('/', signedIn())
    const opened = native.commands().length
    await menuEntry(page, '退出登录').click()
    await dialog(page).getByText('最小化到托盘').click()
    await page.clock.runFor(3000)
    await dialog(page).waitFor({ state: 'detached' })
    assert.deepEqual(native.commands().slice(opened), [])
    await page.locator('.windowButton[title="最小化"]').click()
    await eventually(() => native.commands().includes('plugin:window|minimize'), 'minimize')
  })

  it('answers the tray\'s "quit" with a dialog, and on "/login" closes the window without one', async () => {
    const { page, native } = await openLayout('/', signedIn())
    await native.emit(page, 'quit')
    const quit = dialog(page)
    await quit.getByText('确定要退出岚舟代理').waitFor()
    assert.deepEqual(await quit.locator('.layui-layer-btn a').allTextContents(), ['切换账号', '确定', '取消'])
    await quit.getByText('取消').click()
    await page.clock.runFor(3000)
    await quit.waitFor({ state: 'detached' })

    await page.evaluate(() => {
      localStorage.removeItem('token')
      return document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/login')
    })
    await page.getByPlaceholder('请输入注册手机号').waitFor()
    await native.emit(page, 'quit')
    await eventually(() => native.commands().includes('plugin:window|close'), 'the closing of the window')
    assert.equal(await dialog(page).count(), 0)
  })

  it('switches account: storage cleared but activeIndex, proxy_url fetched again, stop finished, then "/login" reloaded', async () => {
    const { page, native } = await openLayout('/', signedIn({ activeIndex: 'dongtai', dongtaiConfig: '{}' }))
    await menuEntry(page, '充值').click()
    await page.waitForURL((url) => url.pathname === '/chongzhi')
    const opened = native.commands().length
    const releaseStop = native.hold('stop_proxy')
    await markDocument(page)
    await native.emit(page, 'quit')
    await dialog(page).getByText('切换账号').click()
    await expectToast(page, '已断开连接')
    await eventually(() => native.commands().includes('stop_proxy'), 'stop_proxy')
    assert.equal(pathOf(page), '/chongzhi')
    assert.deepEqual(await storage(page), { activeIndex: 'chongzhi', proxy_url: 'http://127.0.0.1:24567' })
    assert.deepEqual(native.commands().slice(opened), ['get_dial_port', 'tray_set_icon_default', 'stop_proxy'])

    releaseStop()
    await waitForReloadAt(page, '/login')
    const stored = await storage(page)
    assert.equal(stored.token, undefined)
    assert.equal(stored.activeIndex, 'chongzhi')
  })
})
