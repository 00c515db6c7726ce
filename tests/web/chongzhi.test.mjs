// The recharge page in real Chromium, against the stand-in service and a fake native side.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { ACCOUNT, BALANCE, TOKEN } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { bodyOf, dismissToasts, eventually, markDocument, paths, storage, waitForReloadAt } from './support/page.mjs'

const OPENING_MS = 500
// Longer than the dialogs' opening and closing animations.
const ANIMATION_MS = 1000
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0 Safari/537.36 Edg/109.0'
const BOTH_UA = 'Mozilla/5.0 (Macintosh; Windows NT 10.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0 Safari/537.36'
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'
const LOWER_CASE_UA = 'Mozilla/5.0 (windows nt 10.0; macintosh) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0 Safari/537.36'
// The page's own texts for a failed order or bank submission whose reply says nothing.
const ORDER_FAILED = '充值失败'
const BANK_TRANSFER_FAILED = '提交失败'
const CONNECTION_REFUSED = 'Failed to connect to 127.0.0.1 port 24567: Connection refused'
// The build's settings; the CTest registration passes the configured ones.
const PAYEE = {
  company: process.env.KORVANE_BANK_COMPANY ?? '示例网络科技有限公司',
  account: process.env.KORVANE_BANK_ACCOUNT ?? '6222 0000 0000 0000 000（示例银行 示例支行）',
}

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const signedIn = (records = {}) => ({
  token: TOKEN,
  activeIndex: 'chongzhi',
  linfo: JSON.stringify({ username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' }),
  ...records,
})

// Opens the recharge page inside the layout and waits for the account load to be answered.
async function openRecharge(records = signedIn()) {
  const opened = await harness.open('/chongzhi', { storage: records })
  const { page, standin } = opened
  await page.locator('.chongzhi').waitFor()
  await page.clock.runFor(OPENING_MS)
  await eventually(() => paths(standin).includes('member/index/info'), 'the account load')
  return opened
}

// Arrangements of a case: the stand-in's answer to an API path, or no connection at all.
const answering = (path, answer) => ({ standin }) => standin.answer('/v5/' + path, answer)
const refusingConnections = ({ native }) => native.reject('plugin:http|fetch_send', CONNECTION_REFUSED)

// Reloads the page under another user-agent text; the stored records stay.
async function reloadWithUserAgent(page, userAgent) {
  const session = await page.context().newCDPSession(page)
  await session.send('Emulation.setUserAgentOverride', { userAgent })
  await page.reload({ waitUntil: 'domcontentloaded' })
  await page.locator('.chongzhi').waitFor()
}

// Holds the reply to the next request the page sends until `release()`; the page's later requests
// pass. `read()` tells whether the page has read the held reply's body.
async function holdNextReply(page) {
  await page.evaluate(() => {
    const bridge = window.__KORVANE_INTERNALS__
    const invoke = bridge.invoke
    let release
    const gate = new Promise((resolve) => (release = resolve))
    let held = { rid: undefined, bodyRid: undefined }
    window.__korvaneHeldReply = { release, read: false }
    bridge.invoke = async (cmd, args) => {
      if (cmd === 'plugin:http|fetch' && held.rid === undefined) {
        held.rid = null
        held.rid = await invoke(cmd, args)
        return held.rid
      }
      if (cmd === 'plugin:http|fetch_send' && args.rid === held.rid) {
        await gate
        const head = await invoke(cmd, args)
        held.bodyRid = head.rid
        return head
      }
      if (cmd === 'plugin:http|fetch_read_body' && args.rid === held.bodyRid) {
        const body = await invoke(cmd, args)
        window.__korvaneHeldReply.read = true
        return body
      }
      return invoke(cmd, args)
    }
  })
  return {
    release: () => page.evaluate(() => window.__korvaneHeldReply.release()),
    read: () => page.evaluate(() => window.__korvaneHeldReply.read),
  }
}

const amountButton = (page, amount) => page.locator('.amounts .layui-radio-button', { hasText: new RegExp(`^\\s*￥${amount}\\s*$`) })
const chosenAmounts = async (page) => (await page.locator('.amounts .layui-btn-primary').allTextContents()).map((text) => text.trim())
const otherAmount = (page) => page.getByPlaceholder('提示信息')
const paymentType = (page, label) => page.locator('.paymentTypes .layui-radio-button', { hasText: label })
const rechargeButton = (page) => page.locator('.submitRecharge')
const layerTitled = (page, title) => page.locator('.layui-layer', { has: page.locator('.layui-layer-title', { hasText: title }) })
const qrDialog = (page) => layerTitled(page, '在线充值')
const bankDialog = (page) => layerTitled(page, '对公信息')

// The icon number of the toast showing `text`, or null for a toast without icon.
async function toastIcon(page, text) {
  const toast = page.locator('.layui-layer-msg', { hasText: text }).first()
  await toast.waitFor()
  const icon = toast.locator('.layer-icon')
  if ((await icon.count()) === 0) return null
  return Number((await icon.getAttribute('class')).match(/layer-icon-ico(\d+)/)[1])
}

// Drags a dialog by its title to the window's lower right corner, off the form, as a person would.
async function dragAside(page, dialog) {
  await page.clock.runFor(ANIMATION_MS)
  const title = await dialog.locator('.layui-layer-title').boundingBox()
  await page.mouse.move(title.x + 20, title.y + title.height / 2)
  await page.mouse.down()
  await page.mouse.move(page.viewportSize().width - 10, page.viewportSize().height - 10, { steps: 5 })
  await page.mouse.up()
}

const BANK_FORM = { dgname: '示例贸易有限公司', dghao: '6222 8888 0000 1234' }

// Chooses bank transfer and submits BANK_FORM.
async function submitBankForm(page) {
  await paymentType(page, '对公转账').click()
  const dialog = bankDialog(page)
  await dialog.getByPlaceholder('请输入公司名称').fill(BANK_FORM.dgname)
  await dialog.getByPlaceholder('请输入公司账号').fill(BANK_FORM.dghao)
  await dialog.locator('.layui-btn', { hasText: '提交' }).click()
}

// A closed dialog leaves once its closing animation has run.
async function expectClosed(page, dialog) {
  await page.clock.runFor(ANIMATION_MS)
  await dialog.waitFor({ state: 'detached' })
}

const layoutSize = (locator) => locator.evaluate((element) => [element.offsetWidth, element.offsetHeight])

// The QR image's address, null while the loading indicator shows, undefined while neither does.
// Read in one go: the image may replace the indicator between two separate reads.
async function qrState(page) {
  const dialog = qrDialog(page)
  await dialog.waitFor()
  const shown = await dialog.evaluate((element) => ({
    loading: element.querySelector('.layui-loading') !== null,
    text: element.querySelector('.layui-loading-spinning-text')?.textContent,
    src: element.querySelector('img.qrImage')?.getAttribute('src'),
  }))
  if (shown.loading) {
    assert.equal(shown.text, '加载中...')
    return null
  }
  return shown.src
}

const qrAddress = (type, price) => `http://${harness.standin.apiHost}/qr/pay-${type}-${price}.png`

describe('recharge page', () => {
  it('shows the masked account and the balance, and asks member/index/info with an empty object', async () => {
    const cases = [
      { records: signedIn(), account: '138****8000' },
      { records: signedIn({ linfo: undefined }), account: '****' },
      { records: signedIn({ linfo: JSON.stringify({ isagree: ['1'] }) }), account: '****' },
    ]
    for (const { records, account } of cases) {
      const { page, standin } = await openRecharge(records)
      await page.locator('.balance', { hasText: BALANCE }).waitFor()
      assert.equal(await page.locator('.account').textContent(), account)
      assert.deepEqual(bodyOf(standin, 'member/index/info'), {})
      assert.equal(standin.requests[0].headers.authorization, TOKEN)
    }
  })

  it('keeps the empty account and a balance of 0 when the account load is refused or fails', async () => {
    const cases = [
      { answer: { code: 0, info: '账户信息获取失败' }, toast: '账户信息获取失败', icon: 2 },
      { answer: { status: 500 }, toast: '数据获取失败：Error: 连接服务器错误', icon: 2 },
      { answer: { body: 'not json' }, toast: '数据获取失败：SyntaxError', icon: 2 },
    ]
    for (const { answer, toast, icon } of cases) {
      const opened = await harness.open('/chongzhi', { storage: signedIn() })
      opened.standin.answer('/v5/member/index/info', answer)
      await opened.page.reload()
      const { page } = opened
      assert.equal(await toastIcon(page, toast), icon, toast)
      assert.equal(await page.locator('.account').textContent(), '')
      assert.equal(await page.locator('.balance').textContent(), '0')
    }
  })

  it('drops the token and reloads to the login page when the login has expired', async () => {
    const cases = [
      { path: 'member/index/info', act: (page) => page.reload() },
      { path: 'payment/recharge', act: (page) => rechargeButton(page).click() },
      { path: 'payment/duigong', act: submitBankForm },
    ]
    for (const { path, act } of cases) {
      const { page, standin } = await openRecharge()
      await page.locator('.balance', { hasText: BALANCE }).waitFor()
      standin.answer('/v5/' + path, { code: 666, info: '登录已过期，请重新登录' })
      await markDocument(page)
      await act(page)
      await waitForReloadAt(page, '/login')
      assert.ok(paths(standin).includes(path), path)
      assert.equal((await storage(page)).token, undefined, path)
    }
  })

  it('shows "确认充值" only while the amount reads as a number above 0', async () => {
    const { page } = await openRecharge()
    assert.deepEqual(await chosenAmounts(page), ['￥50'])
    assert.equal(await rechargeButton(page).count(), 1)
    // What a script would read as a number is no amount unless it is written in decimals.
    const cases = [
      ['0', false], ['', false], ['abc', false], ['-5', false], ['0x10', false], ['0b11', false], ['0o17', false],
      ['1e3', false], ['Infinity', false], ['12abc', false], [' 12', false], ['12.5', true], ['100', true], ['0.5', true],
    ]
    for (const [typed, shown] of cases) {
      await otherAmount(page).fill(typed)
      assert.equal(await rechargeButton(page).count(), shown ? 1 : 0, JSON.stringify(typed))
      assert.deepEqual(await chosenAmounts(page), [], JSON.stringify(typed))
    }
  })

  it('puts a fixed amount into "其他金额" and orders it as a number; a typed amount travels as typed', async () => {
    const { page, standin } = await openRecharge()
    await amountButton(page, 500).click()
    assert.equal(await otherAmount(page).inputValue(), '500')
    assert.deepEqual(await chosenAmounts(page), ['￥500'])
    await rechargeButton(page).click()
    await eventually(() => paths(standin).includes('payment/recharge'), 'the order')
    assert.deepEqual(bodyOf(standin, 'payment/recharge'), { price: 500, type: 1, src: 0 })

    await dragAside(page, qrDialog(page))
    await otherAmount(page).fill('100')
    assert.deepEqual(await chosenAmounts(page), [])
    await rechargeButton(page).click()
    await eventually(() => paths(standin).filter((path) => path === 'payment/recharge').length === 2, 'the second order')
    assert.deepEqual(bodyOf(standin, 'payment/recharge'), { price: '100', type: 1, src: 0 })
  })

  it('opens "在线充值" with the loading indicator, then shows the QR code and the app to scan it with', async () => {
    const cases = [
      { label: '微信', type: 1, app: '微信' },
      { label: '支付宝', type: 2, app: '支付宝' },
    ]
    for (const { label, type, app } of cases) {
      const { page, standin } = await openRecharge()
      await paymentType(page, label).click()
      const reply = await holdNextReply(page)
      await rechargeButton(page).click()
      assert.equal(await qrState(page), null)
      assert.deepEqual(await layoutSize(qrDialog(page)), [270, 350])
      assert.equal(await page.locator('.layui-layer-shade').count(), 0)

      await reply.release()
      await eventually(async () => (await qrState(page)) !== null, 'the QR code')
      assert.equal(await qrState(page), qrAddress(type, 50))
      const image = qrDialog(page).locator('img.qrImage')
      await eventually(() => image.evaluate((element) => element.complete && element.naturalWidth > 0), 'the QR image')
      assert.deepEqual(await image.evaluate((element) => [element.width, element.height]), [240, 240])
      assert.equal((await qrDialog(page).locator('.qrPayment p').textContent()).trim(), `请使用 ${app} 扫一扫`)
      assert.equal(await qrDialog(page).locator('.paymentApp').evaluate((element) => getComputedStyle(element).color), 'rgb(22, 183, 119)')
      assert.deepEqual(bodyOf(standin, 'payment/recharge'), { price: 50, type, src: 0 })
    }
  })

  it('replaces the shown QR code by the loading indicator until the next order\'s reply comes', async () => {
    const { page } = await openRecharge()
    await rechargeButton(page).click()
    await eventually(async () => (await qrState(page)) === qrAddress(1, 50), 'the first QR code')

    await dragAside(page, qrDialog(page))
    await amountButton(page, 100).click()
    const reply = await holdNextReply(page)
    await rechargeButton(page).click()
    assert.equal(await qrState(page), null)
    await reply.release()
    await eventually(async () => (await qrState(page)) === qrAddress(1, 100), 'the second QR code')
    assert.equal(await qrDialog(page).count(), 1)
  })

  it('shows only the newest order\'s QR code when an older reply comes last', async () => {
    const { page } = await openRecharge()
    const first = await holdNextReply(page)
    await rechargeButton(page).click()
    await dragAside(page, qrDialog(page))
    await paymentType(page, '支付宝').click()
    await rechargeButton(page).click()
    await eventually(async () => (await qrState(page)) === qrAddress(2, 50), 'the newer QR code')

    await first.release()
    await eventually(first.read, 'the older reply')
    assert.equal(await qrState(page), qrAddress(2, 50))
    assert.equal(await qrDialog(page).locator('.paymentApp').textContent(), '支付宝')
  })

  it('keeps the loading indicator after a refused or failed order, with the toast', async () => {
    const cases = [
      { arrange: answering('payment/recharge', { code: 0, info: '请选择支付方式' }), toast: '请选择支付方式' },
      { arrange: answering('payment/recharge', { code: 0, info: '' }), toast: ORDER_FAILED },
      { arrange: answering('payment/recharge', { body: 'null' }), toast: ORDER_FAILED },
      { arrange: answering('payment/recharge', { status: 502 }), toast: '数据获取失败：Error: 连接服务器错误' },
      { arrange: answering('payment/recharge', { body: '<html>bad gateway</html>' }), toast: '数据获取失败：SyntaxError' },
      { arrange: refusingConnections, toast: '数据获取失败：' + CONNECTION_REFUSED },
    ]
    for (const { arrange, toast } of cases) {
      const opened = await openRecharge()
      const { page } = opened
      arrange(opened)
      await rechargeButton(page).click()
      assert.equal(await toastIcon(page, toast), 2, toast)
      await dismissToasts(page)
      assert.equal(await qrState(page), null, toast)
    }
  })

  it('ends the loading indicator with the failure when an accepted order brings no QR code', async () => {
    const cases = [
      { answer: { code: 1, info: '支付通道维护中', data: null }, toast: '支付通道维护中' },
      { answer: { code: '1', info: undefined, data: {} }, toast: ORDER_FAILED },
      { answer: { code: 1, info: '', data: { pay: '' } }, toast: ORDER_FAILED },
      { answer: { code: 1, info: '请稍后再试', data: { pay: 42 } }, toast: '请稍后再试' },
    ]
    for (const { answer, toast } of cases) {
      const { page, standin } = await openRecharge()
      standin.answer('/v5/payment/recharge', answer)
      await rechargeButton(page).click()
      assert.equal(await toastIcon(page, toast), 2, toast)
      await expectClosed(page, qrDialog(page))
    }
  })

  it('shows an older order\'s failure, while only the newest order fills the dialog', async () => {
    const cases = [
      { older: { code: 0, info: '订单已失效' }, toast: '订单已失效' },
      { older: { code: 1, info: '支付通道维护中', data: null }, toast: '支付通道维护中' },
    ]
    for (const { older, toast } of cases) {
      const { page, standin } = await openRecharge()
      standin.answer('/v5/payment/recharge', older)
      const first = await holdNextReply(page)
      await rechargeButton(page).click()
      await eventually(() => paths(standin).includes('payment/recharge'), 'the older order')
      standin.resetAnswers()
      await dragAside(page, qrDialog(page))
      await paymentType(page, '支付宝').click()
      await rechargeButton(page).click()
      await eventually(async () => (await qrState(page)) === qrAddress(2, 50), 'the newer QR code')

      await first.release()
      assert.equal(await toastIcon(page, toast), 2, toast)
      assert.equal(await qrState(page), qrAddress(2, 50), toast)
      assert.equal(await qrDialog(page).locator('.paymentApp').textContent(), '支付宝', toast)
    }
  })

  it('carries the platform code of the user agent, 0 for an order before the account has loaded', async () => {
    const cases = [
      { userAgent: WINDOWS_UA, src: 1 },
      { userAgent: MAC_UA, src: 2 },
      { userAgent: BOTH_UA, src: 1 },
      { userAgent: LOWER_CASE_UA, src: 0 },
    ]
    for (const { userAgent, src } of cases) {
      const { page, native, standin } = await openRecharge()
      const releaseReplies = native.hold('plugin:http|fetch_send')
      standin.clearRequests()
      await reloadWithUserAgent(page, userAgent)
      await eventually(() => paths(standin).includes('member/index/info'), 'the account load')
      await rechargeButton(page).click()
      await eventually(() => paths(standin).includes('payment/recharge'), 'the early order')
      assert.equal(bodyOf(standin, 'payment/recharge').src, 0, userAgent)

      releaseReplies()
      await page.locator('.balance', { hasText: BALANCE }).waitFor()
      await dragAside(page, qrDialog(page))
      await rechargeButton(page).click()
      await eventually(() => paths(standin).filter((path) => path === 'payment/recharge').length === 2, 'the second order')
      assert.equal(bodyOf(standin, 'payment/recharge').src, src, userAgent)
    }
  })

  it('shows the chosen way of paying white with a teal corner, and hides "确认充值" for a bank transfer', async () => {
    const { page } = await openRecharge()
    const chosen = page.locator('.paymentTypes .layui-btn-primary')
    assert.equal((await chosen.textContent()).trim(), '微信')
    const look = await chosen.evaluate((element) => {
      const corner = getComputedStyle(element, '::after')
      const style = getComputedStyle(element)
      return { background: style.backgroundColor, corner: [corner.borderTopColor, corner.borderTopWidth, corner.borderLeftWidth, corner.top, corner.right] }
    })
    assert.deepEqual(look, { background: 'rgb(255, 255, 255)', corner: ['rgb(22, 186, 170)', '14px', '14px', '2px', '2px'] })

    await paymentType(page, '对公转账').click()
    await bankDialog(page).waitFor()
    assert.equal((await chosen.textContent()).trim(), '对公转账')
    assert.equal(await rechargeButton(page).count(), 0)
    await bankDialog(page).locator('.layui-btn', { hasText: '取消' }).click()
    await expectClosed(page, bankDialog(page))
    await paymentType(page, '微信').click()
    assert.equal(await rechargeButton(page).count(), 1)
  })

  it('opens "对公信息" with the payee when bank transfer becomes chosen, and not again until another way was chosen', async () => {
    const { page } = await openRecharge()
    await paymentType(page, '对公转账').click()
    const dialog = bankDialog(page)
    await dialog.waitFor()
    assert.equal(await dialog.locator('.payeeName').textContent(), PAYEE.company)
    assert.equal(await dialog.locator('.payeeAccount').textContent(), PAYEE.account)
    assert.deepEqual(await layoutSize(dialog), [500, 450])
    assert.equal(await page.locator('.layui-layer-shade').count(), 0)

    await dialog.getByPlaceholder('请输入公司名称').fill('示例贸易有限公司')
    await dialog.locator('.layui-btn', { hasText: '取消' }).click()
    await expectClosed(page, dialog)
    await paymentType(page, '对公转账').click()
    assert.equal(await bankDialog(page).count(), 0)

    await paymentType(page, '微信').click()
    await paymentType(page, '对公转账').click()
    await bankDialog(page).waitFor()
    assert.equal(await bankDialog(page).getByPlaceholder('请输入公司名称').inputValue(), '示例贸易有限公司')
    await bankDialog(page).locator('.layui-layer-setwin .layui-icon-close').click()
    await expectClosed(page, bankDialog(page))
  })

  it('checks the company name, then the account, before sending anything', async () => {
    const { page, standin } = await openRecharge()
    await paymentType(page, '对公转账').click()
    const dialog = bankDialog(page)
    const cases = [
      { dgname: '', dghao: '', toast: '请输入公司名称' },
      { dgname: '', dghao: '6222 8888', toast: '请输入公司名称' },
      { dgname: '示例贸易有限公司', dghao: '', toast: '请输入公司账号' },
    ]
    for (const { dgname, dghao, toast } of cases) {
      await dialog.getByPlaceholder('请输入公司名称').fill(dgname)
      await dialog.getByPlaceholder('请输入公司账号').fill(dghao)
      await dialog.locator('.layui-btn', { hasText: '提交' }).click()
      assert.equal(await toastIcon(page, toast), 2, toast)
      await dismissToasts(page)
    }
    assert.ok(!paths(standin).includes('payment/duigong'))
    assert.equal(await dialog.count(), 1)
  })

  it('sends the bank form and shows the reply: accepted closes the dialog, refused or failed keeps it', async () => {
    const cases = [
      { arrange: () => {}, toast: '提交成功，请等待财务审核', icon: 1, open: false },
      { arrange: answering('payment/duigong', { code: 0, info: '对公账户信息有误' }), toast: '对公账户信息有误', icon: 2, open: true },
      { arrange: answering('payment/duigong', { code: 0, info: '' }), toast: BANK_TRANSFER_FAILED, icon: 2, open: true },
      { arrange: answering('payment/duigong', { body: 'null' }), toast: BANK_TRANSFER_FAILED, icon: 2, open: true },
      { arrange: answering('payment/duigong', { status: 500 }), toast: '数据获取失败：Error: 连接服务器错误', icon: 2, open: true },
      { arrange: answering('payment/duigong', { body: '<html>bad gateway</html>' }), toast: '数据获取失败：SyntaxError', icon: 2, open: true },
      { arrange: refusingConnections, toast: '数据获取失败：' + CONNECTION_REFUSED, icon: 2, open: true },
    ]
    for (const { arrange, toast, icon, open } of cases) {
      const opened = await openRecharge()
      const { page, standin } = opened
      arrange(opened)
      await submitBankForm(page)
      assert.equal(await toastIcon(page, toast), icon, toast)
      assert.deepEqual(bodyOf(standin, 'payment/duigong'), BANK_FORM)
      const dialog = bankDialog(page)
      if (open) assert.equal(await dialog.count(), 1, toast)
      else await expectClosed(page, dialog)
    }
  })
})
