// The login page in real Chromium, against the stand-in service and a fake native side.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { ACCOUNT, KF, NEW_PHONE, TOKEN } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { bodyOf, consoleErrors, dismissToasts, eventually, expectToast, markDocument, paths, pathsSent, storage, waitForReloadAt } from './support/page.mjs'

const LOGIN_VIEWPORT = { width: 414, height: 660 }
const SWEOID = 'oKv3x9wQ1rLmT7'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

async function openLogin(storageRecords = {}) {
  const opened = await harness.open('/login', { storage: storageRecords, viewport: LOGIN_VIEWPORT })
  await opened.page.getByPlaceholder('请输入注册手机号').waitFor()
  return opened
}

// Opens the login page and completes the QR scan of a WeChat account bound to no phone, whose open
// id is `sweoid`: the bind-phone form shows.
async function openBindForm(sweoid) {
  const opened = await openLogin()
  const { page, standin } = opened
  await page.locator('.wechatIcon').click()
  await page.locator('img.qrImage').waitFor()
  standin.completeScan({ isbind: true, sweoid })
  await pollCount(page, standin, 5000, 1)
  await page.locator('.bindHeading', { hasText: '绑定手机号' }).waitFor()
  return opened
}

const phoneField = (page) => page.getByPlaceholder('请输入注册手机号')
const passwordField = (page) => page.getByPlaceholder('请输入密码')
const codeField = (page) => page.getByPlaceholder('请输入短信验证码')
const smsButton = (page) => page.locator('.smsButton')
const submitButton = (page) => page.locator('.submitButton')
const tickAgreement = (page) => page.locator('.agreementRow .layui-form-checkbox').click()

// Submits, waits for "登录成功" and checks that the document reloads at `path` 2 s later.
async function expectLoginLandingAt(page, path) {
  await expectToast(page, '登录成功')
  await markDocument(page)
  await page.clock.runFor(1900)
  assert.equal(new URL(page.url()).pathname, '/login')
  await page.clock.runFor(100)
  await waitForReloadAt(page, path)
  const stored = await storage(page)
  assert.equal(stored.token, TOKEN)
  assert.deepEqual(JSON.parse(stored.kf), KF)
  assert.equal(stored.userType, 'dynamic')
  return stored
}

describe('login page', () => {
  it('sizes the window to 414 x 660, centres it, titles it and shows the version', async () => {
    const { page, native } = await openLogin()
    await page.getByText('版本：3.0.6').waitFor()
    const window = native.calls.filter((call) => call.cmd.startsWith('plugin:window|'))
    assert.deepEqual(
      window.map(({ cmd, args }) => [cmd, args.value]),
      [
        ['plugin:window|set_size', { Logical: { width: 414, height: 660 } }],
        ['plugin:window|set_title', '登录岚舟代理'],
        ['plugin:window|center', undefined],
      ],
    )
    assert.equal(await page.locator('.loginTop[data-korvane-drag-region] .loginTitle[data-korvane-drag-region]').textContent(), '岚舟代理IP')
  })

  it('logs in with the password, keeps the form without the password and reloads at "/" + activeIndex', async () => {
    const { page, standin } = await openLogin({ activeIndex: 'jingtai' })
    await phoneField(page).fill(ACCOUNT.username)
    await passwordField(page).fill(ACCOUNT.password)
    await tickAgreement(page)
    await submitButton(page).click()
    await expectToast(page, '登录成功')

    const body = bodyOf(standin, 'sign/login')
    assert.deepEqual(Object.keys(body), ['username', 'password', 'phone_code', 'isforce', 'uuid', 'type', 'igree', 'bindOpenid', 'bindType'])
    assert.equal(body.username, ACCOUNT.username)
    assert.equal(body.password, ACCOUNT.password)
    assert.equal(body.phone_code, '')
    assert.equal(body.bindOpenid, '')
    assert.match(body.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)

    const stored = await expectLoginLandingAt(page, '/jingtai')
    assert.deepEqual(JSON.parse(stored.linfo), { username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' })
  })

  it('refills the form after a refused attempt, never the password', async () => {
    const { page, standin } = await openLogin()
    await phoneField(page).fill(ACCOUNT.username)
    await passwordField(page).fill('wrong-pass1')
    await tickAgreement(page)
    await submitButton(page).click()
    await expectToast(page, '账号或密码错误')
    assert.deepEqual(paths(standin), ['sign/login'])
    assert.doesNotMatch((await storage(page)).linfo, /wrong-pass1|password/)

    await page.reload()
    await phoneField(page).waitFor()
    assert.equal(await phoneField(page).inputValue(), ACCOUNT.username)
    assert.equal(await passwordField(page).inputValue(), '')
    assert.equal(await page.locator('.agreementRow .layui-form-checked').count(), 1)
  })

  it('refuses a bad phone, a bad password or an unticked agreement and sends nothing', async () => {
    const cases = [
      { phone: '1380013800', password: ACCOUNT.password, agree: true, toast: '请输入正确的手机号' },
      { phone: '12800138000', password: ACCOUNT.password, agree: true, toast: '请输入正确的手机号' },
      { phone: ACCOUNT.username, password: 'kv123', agree: true, toast: '请输入6-16位密码' },
      { phone: ACCOUNT.username, password: 'kv 123456', agree: true, toast: '请输入6-16位密码' },
      { phone: ACCOUNT.username, password: ACCOUNT.password, agree: false, toast: '请同意并阅读服务条款和隐私政策' },
    ]
    const { page } = await openLogin()
    const agreed = () => page.locator('.agreementRow .layui-form-checked').count()
    for (const { phone, password, agree, toast } of cases) {
      await phoneField(page).fill(phone)
      await passwordField(page).fill(password)
      if (Boolean(await agreed()) !== agree) await tickAgreement(page)
      await submitButton(page).click()
      await expectToast(page, toast)
      assert.deepEqual(await pathsSent(page), [], toast)
      assert.equal((await storage(page)).linfo, undefined, toast)
      await dismissToasts(page)
    }
  })

  it('the SMS button refuses a bad phone and sends nothing', async () => {
    const { page } = await openLogin()
    await smsTab(page)
    await phoneField(page).fill('1380013800')
    await smsButton(page).click()
    await expectToast(page, '请输入正确的手机号')
    assert.equal(await smsButton(page).textContent(), '获取验证码')
    assert.deepEqual(await pathsSent(page), [])
  })

  it('registers by SMS: one request for a double press, a 60-second countdown, then sign/login_sms', async () => {
    const { page, standin } = await openLogin()
    await smsTab(page)
    await page.getByText('注册/登录').waitFor()
    await phoneField(page).fill(NEW_PHONE)
    await smsButton(page).dblclick()
    await page.getByText('注 册').waitFor()
    assert.deepEqual(paths(standin), ['sign/sms_login_or_reg'])
    assert.deepEqual(bodyOf(standin, 'sign/sms_login_or_reg'), { username: NEW_PHONE, bindType: 0 })
    assert.equal(await smsButton(page).textContent(), '60s')

    await page.clock.runFor(1000)
    assert.equal(await smsButton(page).textContent(), '59s')
    await page.clock.runFor(58_000)
    assert.equal(await smsButton(page).textContent(), '1s')
    await smsButton(page).click()
    await page.clock.runFor(1000)
    assert.equal(await smsButton(page).textContent(), '获取验证码')
    assert.deepEqual(await pathsSent(page), ['sign/sms_login_or_reg'])

    await codeField(page).fill(ACCOUNT.smsCode)
    await passwordField(page).fill('newpass88')
    await tickAgreement(page)
    await submitButton(page).click()
    await page.clock.runFor(10)
    const body = bodyOf(standin, 'sign/login_sms')
    assert.equal(body.phone_code, ACCOUNT.smsCode)
    assert.equal(body.password, 'newpass88')
    await expectLoginLandingAt(page, '/dongtai')
  })

  it('after a failed or refused SMS request the button is usable again', async () => {
    const { page, standin } = await openLogin()
    await smsTab(page)
    await phoneField(page).fill(NEW_PHONE)
    const failures = [
      { rule: { status: 500 }, toast: '数据获取失败：Error: 连接服务器错误' },
      { rule: { code: 0, info: '发送过于频繁，请稍后再试' }, toast: '发送过于频繁，请稍后再试' },
    ]
    for (const { rule, toast } of failures) {
      standin.answer('/v5/sign/sms_login_or_reg', rule)
      await smsButton(page).click()
      await expectToast(page, toast)
      await eventually(async () => (await smsButton(page).textContent()) === '获取验证码', 'the idle label')
      await dismissToasts(page)
    }
    standin.resetAnswers()
    await smsButton(page).click()
    await page.getByText('60s').waitFor()
    assert.equal(paths(standin).length, 3)
  })

  it('after a failed login request the form can be sent again', async () => {
    const { page, standin } = await openLogin()
    await phoneField(page).fill(ACCOUNT.username)
    await passwordField(page).fill(ACCOUNT.password)
    await tickAgreement(page)
    standin.answer('/v5/sign/login', { body: 'not json' })
    await submitButton(page).click()
    await expectToast(page, '数据获取失败：')
    standin.resetAnswers()
    await dismissToasts(page)
    await eventually(async () => !(await submitButton(page).getAttribute('class')).includes('loading'), 'the button to settle')
    await submitButton(page).click()
    await expectToast(page, '登录成功')
    assert.deepEqual(paths(standin), ['sign/login', 'sign/login'])
  })

  it('logs in by SMS with a registered number without asking for a password', async () => {
    const { page, standin } = await openLogin({ activeIndex: 'box' })
    await smsTab(page)
    await phoneField(page).fill(ACCOUNT.username)
    await smsButton(page).click()
    await page.getByText('60s').waitFor()
    await submitButton(page).getByText('登 录').waitFor()
    assert.equal(await passwordField(page).count(), 0)
    await codeField(page).fill(ACCOUNT.smsCode)
    await page.getByPlaceholder('请输入邀请码,如果没有请留空').fill('INV88')
    await tickAgreement(page)
    await submitButton(page).click()
    await expectToast(page, '登录成功')
    assert.equal(bodyOf(standin, 'sign/login_sms').password, '')
    const stored = await expectLoginLandingAt(page, '/box')
    assert.deepEqual(JSON.parse(stored.linfo), { username: ACCOUNT.username, isagree: ['1'], phone_code: ACCOUNT.smsCode, pcode: 'INV88' })
  })

  it('logs in by WeChat scan: QR code, a poll every 5 s, then sign/login_wx', async () => {
    const { page, standin } = await openLogin({ activeIndex: 'jingtai' })
    await page.locator('.wechatIcon').click()
    await page.getByText('微信扫码登录').waitFor()
    await page.locator('img.qrImage').waitFor()
    assert.deepEqual(paths(standin).slice(0, 1), ['thrlogin.scan_code/wx'])
    await pollCount(page, standin, 4999, 0)
    await pollCount(page, standin, 1, 1)
    assert.ok(await page.getByText('微信扫码登录').isVisible())

    standin.completeScan({ isbind: false, sweoid: SWEOID })
    await pollCount(page, standin, 5000, 2)
    await page.clock.runFor(10)
    await expectToast(page, '登录成功')
    const body = bodyOf(standin, 'sign/login_wx')
    assert.deepEqual({ ...body, uuid: 'x' }, { isforce: 1, uuid: 'x', type: 1, bindOpenid: SWEOID, bindType: 0 })
    await page.clock.runFor(10_000)
    assert.equal(paths(standin).filter((path) => path.endsWith('check.html')).length, 2)
    await waitForReloadAt(page, '/jingtai')
  })

  it('binds a phone after the scan of an unbound WeChat account and signs in with sign/bind', async () => {
    const { page, standin } = await openBindForm(SWEOID)
    await submitButton(page).getByText('绑定手机号').waitFor()

    await phoneField(page).fill(NEW_PHONE)
    await smsButton(page).click()
    await page.getByText('60s').waitFor()
    assert.deepEqual(bodyOf(standin, 'sign/sms_bind'), { username: NEW_PHONE, bindType: 1 })
    await codeField(page).fill(ACCOUNT.smsCode)
    await tickAgreement(page)
    await submitButton(page).click()
    await page.clock.runFor(10)
    const body = bodyOf(standin, 'sign/bind')
    assert.equal(body.bindOpenid, SWEOID)
    assert.equal(body.phone_code, ACCOUNT.smsCode)
    await expectLoginLandingAt(page, '/dongtai')
  })

  it('in the bind form without an open id the SMS button refuses with "微信扫码错误" and stays usable', async () => {
    const { page, standin } = await openBindForm('')
    await phoneField(page).fill(NEW_PHONE)
    await smsButton(page).click()
    await expectToast(page, '微信扫码错误')
    assert.equal(await smsButton(page).textContent(), '获取验证码')
    assert.ok(!(await pathsSent(page)).includes('sign/sms_bind'))
  })

  it('a success reply without a token text is a failed login: nothing stored, the failure shown, the form usable', async () => {
    const { page, standin } = await openLogin()
    await phoneField(page).fill(ACCOUNT.username)
    await passwordField(page).fill(ACCOUNT.password)
    await tickAgreement(page)
    const malformed = [{ data: null }, { data: { kf: KF } }, { data: { token: '', kf: KF } }, { data: { token: 42 } }, { body: 'null' }]
    for (const rule of malformed) {
      standin.answer('/v5/sign/login', rule)
      await submitButton(page).click()
      await expectToast(page, '登录失败')
      const stored = await storage(page)
      assert.deepEqual([stored.token, stored.kf, stored.userType], [undefined, undefined, undefined], JSON.stringify(rule))
      await dismissToasts(page)
      await eventually(async () => !(await submitButton(page).getAttribute('class')).includes('loading'), 'the button to settle')
    }
    standin.resetAnswers()
    await submitButton(page).click()
    await expectLoginLandingAt(page, '/dongtai')
    assert.equal(paths(standin).filter((path) => path === 'sign/login').length, malformed.length + 1)
  })

  it('stores no kf when the reply has none, and keeps a stored userType "static"', async () => {
    const { page, standin } = await openLogin({ userType: 'static' })
    standin.answer('/v5/sign/login', { data: { token: TOKEN } })
    await phoneField(page).fill(ACCOUNT.username)
    await passwordField(page).fill(ACCOUNT.password)
    await tickAgreement(page)
    await submitButton(page).click()
    await expectToast(page, '登录成功')
    const stored = await storage(page)
    assert.deepEqual([stored.token, stored.kf, stored.userType], [TOKEN, undefined, 'static'])
  })

  it('a refused or tokenless WeChat login leaves the QR view with the poll stopped and nothing stored', async () => {
    const answers = [
      { rule: { code: 0, info: '该微信未绑定账号' }, toast: '该微信未绑定账号' },
      { rule: { code: 1, data: null }, toast: '登录失败' },
    ]
    for (const { rule, toast } of answers) {
      const { page, standin } = await openLogin()
      standin.answer('/v5/sign/login_wx', rule)
      await page.locator('.wechatIcon').click()
      await page.locator('img.qrImage').waitFor()
      standin.completeScan({ isbind: false, sweoid: SWEOID })
      await pollCount(page, standin, 5000, 1)
      await expectToast(page, toast)
      await pollCount(page, standin, 20_000, 1)
      assert.ok(await page.getByText('微信扫码登录').isVisible(), toast)
      assert.equal((await storage(page)).token, undefined, toast)
    }
  })

  it('a tokenless reply to the bind-phone login is a failed login', async () => {
    const { page, standin } = await openBindForm(SWEOID)
    standin.answer('/v5/sign/bind', { data: { kf: KF } })
    await phoneField(page).fill(NEW_PHONE)
    await codeField(page).fill(ACCOUNT.smsCode)
    await tickAgreement(page)
    await submitButton(page).click()
    await expectToast(page, '登录失败')
    assert.equal((await storage(page)).token, undefined)
    assert.ok(await submitButton(page).getByText('绑定手机号').isVisible())
  })

  it('a refused or failed QR fetch leaves the loading view and starts no poll', async () => {
    const cases = [
      { rule: { code: 0, info: '二维码生成失败' }, toast: '二维码生成失败' },
      { rule: { body: 'not json' }, logged: ['请求失败:', '获取微信二维码失败:'] },
      { rule: { data: {} }, logged: ['获取微信二维码失败:'] },
    ]
    for (const { rule, toast, logged = [] } of cases) {
      const { page, standin } = await openLogin()
      const errors = consoleErrors(page)
      standin.answer('/thrlogin.scan_code/wx', rule)
      await page.locator('.wechatIcon').click()
      if (toast) await expectToast(page, toast)
      await eventually(() => errors.length === logged.length, logged.join(' '))
      assert.deepEqual(errors.map((line) => line.slice(0, line.indexOf(':') + 1)), logged)
      await pollCount(page, standin, 20_000, 0)
      assert.ok(await page.getByText('加载中...').isVisible())
    }
  })

  it('a poll round without a usable reply logs "检查登录状态失败:" once and stops the poll', async () => {
    const failures = [
      { name: 'a transport error', arrange: ({ native }) => native.reject('plugin:http|fetch_send', 'Failed to connect to 127.0.0.1 port 24567: Connection refused') },
      { name: 'a body that is not JSON', arrange: ({ standin }) => standin.answer('/thrlogin.scan_code/check.html', { body: 'not json' }) },
      { name: 'a JSON null', arrange: ({ standin }) => standin.answer('/thrlogin.scan_code/check.html', { body: 'null' }) },
      { name: 'a scan without its fields', arrange: ({ standin }) => standin.answer('/thrlogin.scan_code/check.html', { code: 1, data: {} }) },
    ]
    for (const { name, arrange } of failures) {
      const opened = await openLogin()
      const { page, standin } = opened
      const errors = consoleErrors(page)
      await page.locator('.wechatIcon').click()
      await page.locator('img.qrImage').waitFor()
      arrange(opened)
      await pollCount(page, standin, 5000, 1)
      await eventually(() => errors.some((line) => line.startsWith('检查登录状态失败:')), name)
      await pollCount(page, standin, 20_000, 1)
      assert.equal(errors.filter((line) => line.startsWith('检查登录状态失败:')).length, 1, name)
      assert.ok(await page.locator('img.qrImage').isVisible(), name)
    }
  })

  it('goes back to the password form while the QR code loads and starts no poll', async () => {
    const { page, native, standin } = await openLogin()
    const release = native.hold('plugin:http|fetch')
    await page.locator('.wechatIcon').click()
    await page.getByText('加载中...').waitFor()
    await page.getByRole('button', { name: '用户名密码登录' }).click()
    await submitButton(page).getByText('登 录').waitFor()
    release()
    await eventually(() => paths(standin).length === 1, 'the QR request')
    await page.clock.runFor(20_000)
    assert.deepEqual(await pathsSent(page), ['thrlogin.scan_code/wx'])
    assert.ok(await passwordField(page).isVisible())
  })

  it('"初始化" clears every stored key and asks for the dial port again', async () => {
    const { page, native } = await openLogin({
      linfo: JSON.stringify({ username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' }),
      activeIndex: 'box',
      kf: JSON.stringify(KF),
      dongtaiConfig: '{}',
      proxy_url: 'http://127.0.0.1:20001',
    })
    await page.waitForFunction(() => localStorage.getItem('proxy_url') === 'http://127.0.0.1:24567')
    const asked = native.commands().filter((cmd) => cmd === 'get_dial_port').length
    await page.evaluate(() => localStorage.setItem('proxy_url', 'http://127.0.0.1:20001'))
    await page.locator('.topButton[title="初始化"]').click()
    await expectToast(page, '初始化成功')
    await page.waitForFunction(() => localStorage.getItem('proxy_url') === 'http://127.0.0.1:24567')
    assert.deepEqual(await storage(page), { proxy_url: 'http://127.0.0.1:24567' })
    assert.equal(native.commands().filter((cmd) => cmd === 'get_dial_port').length, asked + 1)
    assert.equal(new URL(page.url()).pathname, '/login')
    assert.equal(await phoneField(page).inputValue(), ACCOUNT.username)
  })

  it('moves the window from the title bar, not from its buttons', async () => {
    const { page, native } = await openLogin()
    const press = (selector) => page.locator(selector).dispatchEvent('mousedown', { button: 0, detail: 1 })
    const drags = () => native.commands().filter((cmd) => cmd === 'plugin:window|start_dragging').length
    await press('.loginTitle')
    await press('.topButton[title="关闭"]')
    await press('.loginTop')
    await eventually(() => drags() >= 2, 'two drags')
    assert.equal(drags(), 2)
  })

  it('the application mounts when get_dial_port fails, with no proxy address stored', async () => {
    const { page, native } = await openLogin()
    await page.waitForFunction(() => localStorage.getItem('proxy_url') === 'http://127.0.0.1:24567')
    native.reject('get_dial_port', 'no dial port')
    await page.evaluate(() => localStorage.removeItem('proxy_url'))
    await page.reload()
    await phoneField(page).waitFor()
    await page.getByText('版本：3.0.6').waitFor()
    assert.equal(native.commands().filter((cmd) => cmd === 'get_dial_port').length, 2)
    assert.equal((await storage(page)).proxy_url, undefined)
  })

  it('the close button closes the main window', async () => {
    const { page, native } = await openLogin()
    await page.locator('.topButton[title="关闭"]').click()
    await eventually(() => native.commands().includes('plugin:window|close'), 'the window to close')
    assert.deepEqual(native.calls.find((call) => call.cmd === 'plugin:window|close').args, { label: 'korvane' })
  })
})

function smsTab(page) {
  return page.locator('.tab', { hasText: '验证码登录注册' }).click()
}

// Advances the clock by `ms`, waits until `expected` QR polls have reached the stand-in and checks
// that the page has made no more.
async function pollCount(page, standin, ms, expected) {
  await page.clock.runFor(ms)
  const polls = (sent) => sent.filter((path) => path === 'thrlogin.scan_code/check.html').length
  if (expected > 0) await eventually(() => polls(paths(standin)) >= expected, expected + ' polls')
  assert.equal(polls(await pathsSent(page)), expected)
}
