// The dynamic-IP page in real Chromium, against the stand-in service and a fake native side, on a
// page clock that only the test moves.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { ACCOUNT_AUTH, MEALS, REGIONS } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { signedIn } from './support/signedIn.mjs'
import { bodyOf, dismissToasts, eventually, expectToast, paths, pathsSent, storage } from './support/page.mjs'

const OPENING_MS = 500
const TICK_MS = 1000
// A closing layer plays its leave animation on the page clock's frames.
const LEAVE_MS = 500
const PROXY = { ip: '198.51.100.77', port: 24012 }

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const onDongtai = (records = {}) => signedIn({ activeIndex: 'dongtai', ...records })

const configOf = async (page) => JSON.parse((await storage(page)).dongtaiConfig ?? 'null')
const connectionOf = async (page) => JSON.parse((await storage(page)).dongtaiCurChangeIp ?? 'null')
const count = (native, cmd) => native.commands().filter((name) => name === cmd).length
const extractions = (standin) => standin.requests.filter((request) => /^\/apis_get2?\.html$/.test(request.path))
const lastCall = (native, cmd) => native.calls.findLast((call) => call.cmd === cmd)
// The replies whose bodies the page has read: what it does with one follows at once.
const repliesRead = (native) => native.calls.filter((call) => call.cmd === 'plugin:http|fetch_read_body').length
const proxyCommands = (native) => native.commands().filter((cmd) => cmd.startsWith('tray_') || cmd.endsWith('_proxy'))

// Holds every reply from now on; the returned function lets them go and waits until the page has
// read `count` of them.
function holdReplies(native) {
  const release = native.hold('plugin:http|fetch_send')
  return async (count = 1) => {
    const read = repliesRead(native)
    release()
    await eventually(() => repliesRead(native) >= read + count, 'the held replies')
  }
}

// Clicks "连接" with the replies held, and waits until the extraction has been asked for.
async function connectHeldAtExtraction(page, native, standin) {
  const release = holdReplies(native)
  await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
  await eventually(() => extractions(standin).length === 1, 'the extraction request')
  return release
}

// Opens the page through the main layout and waits for its opening to end: the stop it sends,
// and, unless `settled` is false, the package chosen and its extraction token fetched.
// The layout's half-second wait holds the page's requests back until `answers` are in place.
async function openDongtai(records = {}, { settled = true, remoteProxy = PROXY, answers = {} } = {}) {
  const opened = await harness.open('/dongtai', { storage: onDongtai(records) })
  const { page, native, standin } = opened
  standin.setRemoteProxy(remoteProxy)
  for (const [path, rule] of Object.entries(answers)) standin.answer(path, rule)
  await page.locator('.indexLeft').waitFor()
  await page.clock.runFor(OPENING_MS)
  await eventually(() => native.commands().includes('stop_proxy'), 'the opening stop')
  if (settled) {
    await page.locator('.packages .row').nth(MEALS.length - 1).waitFor()
    await eventually(async () => (await configOf(page))?.apitoken?.startsWith('ext'), 'the extraction token')
  }
  return opened
}

// Picks `option` in the bottom bar's select labelled `label`.
async function choose(page, label, option) {
  await page.locator('.bottomItem', { hasText: label }).locator('.layui-select').click()
  await page.clock.runFor(300)
  await page.locator('.layui-select-option', { hasText: option }).locator('visible=true').click()
  await page.clock.runFor(300)
}

// Switches the authentication type and waits for the extraction token fetched for it.
async function chooseAuth(page, label) {
  const before = (await configOf(page)).apitoken
  await choose(page, '认证类型', label)
  await eventually(async () => (await configOf(page)).apitoken !== before, 'the token for ' + label)
}

// Clicks "连接" and waits until the page has handed the IP to the native side.
async function connect(page, native) {
  const before = count(native, 'set_proxy')
  await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
  await eventually(() => count(native, 'set_proxy') > before, 'set_proxy')
  return lastCall(native, 'set_proxy').args
}

// Moves the page clock to the next whole second, so that end times in whole seconds count exactly.
async function alignClock(page) {
  const now = await page.evaluate(() => Date.now())
  await page.clock.pauseAt(Math.ceil(now / 1000) * 1000 + 1000)
}

// The local date and time `seconds` after the page's now, as the extraction endpoint writes it.
function endTimeIn(page, seconds) {
  return page.evaluate((ahead) => {
    const end = new Date(Date.now() + ahead * 1000)
    const two = (value) => String(value).padStart(2, '0')
    return `${end.getFullYear()}-${two(end.getMonth() + 1)}-${two(end.getDate())} ${two(end.getHours())}:${two(end.getMinutes())}:${two(end.getSeconds())}`
  }, seconds)
}

const shownCount = async (page) => (await page.locator('.status div').nth(2).textContent()).trim()
const roundButton = (page) => page.locator('.yuanqiu')

describe('dynamic-IP page', () => {
  it('first opening: stop sent, record stored as not connected, first package chosen and its token fetched for account authentication', async () => {
    const { page, native, standin } = await openDongtai()
    assert.deepEqual(native.commands().filter((cmd) => cmd.startsWith('tray_') || cmd.endsWith('_proxy')), ['tray_set_icon_default', 'stop_proxy'])
    // The whitelist and the account are asked for side by side; the lists once the account is in.
    assert.deepEqual(paths(standin).slice(0, 2).sort(), ['member/dongtai/getups', 'member/dongtai/whitelist_new'])
    assert.deepEqual(paths(standin).slice(2), ['member/dongtai/list', 'member/dongtai/get_token'])
    assert.equal(standin.requests.find((request) => request.path.endsWith('/getups')).query, 'isAuto=1?')
    assert.deepEqual(bodyOf(standin, 'member/dongtai/get_token'), { check_type: 1, mtoken: MEALS[0].token })

    assert.deepEqual(await connectionOf(page), { ip: '-.-.-.-', area: '-----', time: '00:00:00', prot: '', timeFormat: '--', isLianJie: false })
    const config = await configOf(page)
    assert.deepEqual({ ...config, apitoken: undefined }, {
      type: '3', interval: 30, authType: 1, dialType: 1, mealtoken: MEALS[0].token, apitoken: undefined,
      pname: '全国随机', area: [], uname: ACCOUNT_AUTH.uname,
    })
    assert.equal(await page.locator('.packages .row.dl2active').textContent(), MEALS[0].title)
    assert.equal(await page.locator('.regions .row.dl2active').textContent(), '全国随机')
    assert.equal(await page.locator('.nodes .row').count(), REGIONS.flatMap((region) => region.children).length)
    assert.equal(await page.locator('.nodes .titleRow').textContent(), '节点')
    assert.deepEqual(await page.locator('.status div').allTextContents(), ['当前ip : -.-.-.-', '所在地 : -----', '倒计时 : --秒'])
  })

  it('opens with authType 1 whatever was stored, a stored direct mode becoming the system mode, the stored token kept', async () => {
    const stored = { type: '2', interval: 12, authType: 0, dialType: 2, mealtoken: MEALS[1].token, apitoken: 'ext-stored', pname: '浙江', area: [51], uname: 'kvold' }
    const { page, standin } = await openDongtai({ dongtaiConfig: JSON.stringify(stored) }, { settled: false })
    await page.locator('.packages .row').nth(1).waitFor()
    await eventually(async () => (await configOf(page))?.authType === 1, 'authType 1')
    assert.deepEqual(await configOf(page), { ...stored, authType: 1, dialType: 1 })
    assert.ok(!paths(standin).includes('member/dongtai/get_token'))
    assert.equal(await page.locator('.packages .row.dl2active').textContent(), MEALS[1].title)
    assert.equal(await page.locator('.regions .row.dl2active').textContent(), '浙江')
    assert.deepEqual(await page.locator('.nodes .row').allTextContents(), ['杭州', '宁波'])
    assert.equal(await page.locator('.nodes .titleRow').textContent(), '已选节点(1)')
    assert.equal(await page.locator('.bottomItem', { hasText: '认证类型' }).locator('input').inputValue(), '账密')
    assert.equal(await page.locator('.bottomItem', { hasText: '代理模式' }).locator('input').inputValue(), '系统模式')
  })

  it('opens connected-looking records as disconnected, so the layout lets the user leave at once', async () => {
    const { page } = await openDongtai({ dongtaiCurChangeIp: JSON.stringify({ ip: '198.51.100.9', isLianJie: true, timeFormat: '7' }) })
    assert.equal((await connectionOf(page)).isLianJie, false)
    await page.locator('.menuEntry', { hasText: '充值' }).click()
    await page.waitForURL((url) => url.pathname === '/chongzhi')
  })

  it('packages, regions and nodes: choosing fetches a token, "全国随机" empties the nodes, nodes toggle', async () => {
    const { page, standin } = await openDongtai()
    standin.clearRequests()
    await page.locator('.packages .row', { hasText: MEALS[1].title }).click()
    await eventually(() => paths(standin).includes('member/dongtai/get_token'), 'get_token')
    assert.deepEqual(bodyOf(standin, 'member/dongtai/get_token'), { check_type: 1, mtoken: MEALS[1].token })

    await page.locator('.regions .row', { hasText: '江苏' }).click()
    assert.deepEqual(await page.locator('.nodes .row').allTextContents(), ['南京', '苏州', '无锡'])
    await page.locator('.nodes .row', { hasText: '苏州' }).click()
    await page.locator('.nodes .row', { hasText: '南京' }).click()
    await page.locator('.regions .row', { hasText: '四川' }).click()
    await page.locator('.nodes .row', { hasText: '成都' }).click()
    await page.locator('.regions .row', { hasText: '江苏' }).click()
    await page.locator('.nodes .row', { hasText: '苏州' }).click()
    assert.equal(await page.locator('.nodes .titleRow').textContent(), '已选节点(2)')
    assert.deepEqual(await page.locator('.nodes .row.dl2active').allTextContents(), ['南京'])
    let config = await configOf(page)
    assert.deepEqual([config.pname, config.area, config.mealtoken], ['江苏', [61, 71], MEALS[1].token])

    await page.locator('.regions .row', { hasText: '全国随机' }).click()
    config = await configOf(page)
    assert.deepEqual([config.pname, config.area], ['全国随机', []])
    assert.equal(await page.locator('.nodes .titleRow').textContent(), '节点')
  })

  it('extraction address: the endpoint of the authentication type, the token and the chosen node, no Authorization', async () => {
    const cases = [
      { auth: '账密', page: '/apis_get2.html', checkType: 1 },
      { auth: '白名单', page: '/apis_get.html', checkType: 0 },
    ]
    for (const { auth, page: endpoint, checkType } of cases) {
      const { page, native, standin } = await openDongtai()
      await page.locator('.nodes .row', { hasText: '深圳' }).click()
      if (checkType === 0) await chooseAuth(page, auth)
      assert.equal(bodyOf(standin, 'member/dongtai/get_token').check_type, checkType, auth)
      const { apitoken } = await configOf(page)
      await connect(page, native)
      const [request] = extractions(standin)
      assert.equal(request.path, endpoint, auth)
      assert.equal(request.query, `token=${apitoken}&limit=1&type=1&split=0&data_format=json&showTimeEnd=true&area=43`, auth)
      assert.equal(request.headers.authorization, undefined, auth)
      const connection = await connectionOf(page)
      assert.equal(connection.area, '广东深圳', auth)
      assert.equal(connection.time, '2027-01-01 08:30:00', auth)
      assert.equal(await page.locator('.status div').nth(1).textContent(), '所在地 : 广东深圳', auth)
    }
  })

  it('the port rule: account passes the port, whitelist "1" + port in direct mode and the port itself otherwise', async () => {
    const cases = [
      { auth: '账密', mode: '虚拟网卡', port: 8080, kept: '8080', passed: '8080', mode_: 3, uname: ACCOUNT_AUTH.uname, passwd: ACCOUNT_AUTH.passwd },
      { auth: '白名单', mode: '代理直连', port: 8080, kept: '18080', passed: '18080', mode_: 2, uname: '', passwd: '' },
      { auth: '白名单', mode: '系统模式', port: 8080, kept: '18080', passed: '8080', mode_: 1, uname: '', passwd: '' },
      { auth: '白名单', mode: '系统模式', port: 12345, kept: '112345', passed: '12345', mode_: 1, uname: '', passwd: '' },
    ]
    for (const { auth, mode, port, kept, passed, mode_, uname, passwd } of cases) {
      const what = `${auth} ${mode} ${port}`
      const { page, native } = await openDongtai({}, { remoteProxy: { ip: '198.51.100.80', port } })
      if (auth !== '账密') await chooseAuth(page, auth)
      await choose(page, '代理模式', mode)
      assert.equal((await configOf(page)).dialType, mode_, what)
      const request = await connect(page, native)
      assert.deepEqual(request, { ip: '198.51.100.80', port: passed, uname, passwd, mode: mode_, dialtype: 'socks5' }, what)
      assert.equal((await connectionOf(page)).prot, kept, what)
      assert.deepEqual(native.commands().slice(-2), ['tray_set_icon_use', 'set_proxy'], what)
    }
  })

  it('"代理直连" is disabled under account authentication, and choosing "账密" leaves direct mode', async () => {
    const { page } = await openDongtai()
    await chooseAuth(page, '白名单')
    await choose(page, '代理模式', '代理直连')
    assert.equal((await configOf(page)).dialType, 2)
    await choose(page, '认证类型', '账密')
    await eventually(async () => (await configOf(page)).dialType === 1, 'the system mode')
    await page.locator('.bottomItem', { hasText: '代理模式' }).locator('.layui-select').click()
    await page.clock.runFor(300)
    const direct = page.locator('.layui-select-option', { hasText: '代理直连' }).locator('visible=true')
    assert.match(await direct.getAttribute('class'), /disabled/)
  })

  it('after an opening ended by a failed account load, choosing "账密" still leaves direct mode', async () => {
    const { page, native, standin } = await harness.open('/dongtai', { storage: onDongtai() })
    standin.answer('/v5/member/dongtai/getups', { status: 500 })
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS)
    await expectToast(page, '数据获取失败：')
    await dismissToasts(page)
    const shownMode = () => page.locator('.bottomItem', { hasText: '代理模式' }).locator('.layui-select input').inputValue()
    await choose(page, '代理模式', '代理直连')
    assert.equal(await shownMode(), '代理直连')
    await choose(page, '认证类型', '账密')
    assert.equal(await shownMode(), '系统模式')
    assert.equal(count(native, 'stop_proxy'), 0)
    assert.deepEqual(await configOf(page), { dialType: 1, authType: 1 })
  })

  it('after an opening ended by a failed account load, the customer\'s choices are stored over the stored settings', async () => {
    const stored = { type: '3', interval: 30, authType: 1, dialType: 1, mealtoken: MEALS[1].token, apitoken: 'ext-stored', pname: '浙江', area: [51], uname: 'kvold' }
    const { page, standin } = await harness.open('/dongtai', { storage: onDongtai({ dongtaiConfig: JSON.stringify(stored) }) })
    standin.answer('/v5/member/dongtai/getups', { status: 500 })
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS)
    await expectToast(page, '数据获取失败：')
    await dismissToasts(page)
    assert.deepEqual(await configOf(page), stored)
    await page.locator('.policy .layui-radio', { hasText: '到时自动切换' }).click()
    await choose(page, '代理模式', '虚拟网卡')
    assert.deepEqual(await configOf(page), { ...stored, type: '2', dialType: 3 })

    standin.resetAnswers()
    await page.reload()
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS)
    await page.locator('.packages .row').nth(1).waitFor()
    assert.equal(await page.locator('.packages .row.dl2active').textContent(), MEALS[1].title)
    assert.equal(await page.locator('.bottomItem', { hasText: '代理模式' }).locator('input').inputValue(), '虚拟网卡')
    assert.equal(await page.locator('.policy .layui-radio', { hasText: '到时自动切换' }).locator('div.layui-form-radioed').count(), 1)
  })

  it('connected: tomato button with the login glyph, "切换IP", and the count shown', async () => {
    const { page, native } = await openDongtai()
    await connect(page, native)
    assert.equal(await roundButton(page).textContent(), '点击断开')
    assert.equal(await roundButton(page).evaluate((element) => getComputedStyle(element).backgroundColor), 'rgb(255, 99, 71)')
    const glyph = await page.locator('.yuanqiu .layui-icon-login').evaluate((element) => {
      const style = getComputedStyle(element, '::before')
      return { width: style.width, height: style.height, mask: style.webkitMaskImage !== 'none' }
    })
    assert.deepEqual(glyph, { width: '24px', height: '24px', mask: true })
    assert.equal(await page.locator('.bottom .layui-btn-danger').textContent(), '切换IP')
    assert.equal((await connectionOf(page)).isLianJie, true)
  })

  it('countdown: each policy acts on the tick after the count showed 0, a count below 0 on the first tick', async () => {
    const cases = [
      { name: 'policy 1, interval 5', type: '1', interval: 5, endIn: 3600, shown: [5, 4, 3, 2, 1, 0], act: 'switch' },
      { name: 'policy 2, 25 s to the end', type: '2', interval: 30, endIn: 25, shown: [5, 4, 3, 2, 1, 0], act: 'switch' },
      { name: 'policy 3, 22 s to the end', type: '3', interval: 30, endIn: 22, shown: [2, 1, 0], act: 'disconnect' },
      { name: 'policy 3, 10 s to the end', type: '3', interval: 30, endIn: 10, shown: [-10], act: 'disconnect' },
      { name: 'policy 2, 19 s to the end', type: '2', interval: 30, endIn: 19, shown: [-1], act: 'switch' },
    ]
    for (const { name, type, interval, endIn, shown, act } of cases) {
      const { page, native, standin } = await openDongtai({ dongtaiConfig: JSON.stringify({ type, interval }) })
      await alignClock(page)
      standin.answer('/apis_get2.html', { data: [{ ...PROXY, end_time: await endTimeIn(page, endIn) }] })
      await connect(page, native)
      const stops = count(native, 'stop_proxy')
      for (const [tick, value] of shown.entries()) {
        const last = tick === shown.length - 1
        await page.clock.runFor(last ? TICK_MS - 1 : TICK_MS)
        assert.equal(extractions(standin).length, 1, `${name}: no switch within tick ${tick + 1}`)
        assert.equal(count(native, 'stop_proxy'), stops, `${name}: no stop within tick ${tick + 1}`)
        if (!last) assert.equal(await shownCount(page), `倒计时 : ${value}秒`, name)
      }
      await page.clock.runFor(1)
      if (act === 'switch') {
        await eventually(() => count(native, 'set_proxy') === 2, `${name}: the switch`)
        assert.equal(extractions(standin).length, 2, name)
        assert.equal(count(native, 'stop_proxy'), stops, name)
        assert.equal(await roundButton(page).textContent(), '点击断开', name)
      } else {
        await expectToast(page, '已断开连接')
        await eventually(() => count(native, 'stop_proxy') === stops + 1, `${name}: the stop`)
        assert.equal(await roundButton(page).textContent(), '点击连接', name)
        assert.equal(await shownCount(page), '倒计时 : --秒', name)
        await page.clock.runFor(5 * TICK_MS)
        assert.equal(extractions(standin).length, 1, name)
      }
      assert.equal((await connectionOf(page)).timeFormat, String(shown.at(-1)), name)
    }
  })

  it('the round button disconnects with "已断开连接", stops the countdown and sends the stop', async () => {
    const { page, native } = await openDongtai({ dongtaiConfig: JSON.stringify({ type: '1', interval: 3 }) })
    await connect(page, native)
    await page.clock.runFor(TICK_MS)
    const stops = count(native, 'stop_proxy')
    await roundButton(page).click()
    await expectToast(page, '已断开连接')
    await eventually(() => count(native, 'stop_proxy') === stops + 1, 'the stop')
    assert.deepEqual(native.commands().slice(-2), ['tray_set_icon_default', 'stop_proxy'])
    await page.clock.runFor(10 * TICK_MS)
    assert.equal(count(native, 'set_proxy'), 1)
    assert.equal((await connectionOf(page)).isLianJie, false)
  })

  it('each failed check ends not connected with its message and a stop', async () => {
    const cases = [
      {
        message: '请先选择套餐',
        prepare: async (page) => {
          await page.locator('.clearIcon').click()
          await page.clock.runFor(300)
          await page.locator('.layui-popconfirm-footer .layui-btn', { hasText: '确认' }).click()
          await dismissToasts(page)
        },
      },
      { message: '获取认证类型套餐失败了', config: { mealtoken: MEALS[0].token, apitoken: '' }, answers: { '/v5/member/dongtai/get_token': { code: 0, info: '套餐已过期' } } },
      { message: 'Err:113,提取token无效，请重新获取', config: { mealtoken: MEALS[0].token, apitoken: 'ext-gone' }, alert: true },
      { message: '请检查套餐配置', answers: { '/apis_get2.html': { data: [{ ip: '', port: 24012, end_time: '2027-01-01 08:30:00' }] } } },
      { message: '请检查账密设置', answers: { '/v5/member/dongtai/getups': { data: { uinfo: {} } } } },
      { message: '设置代理失败', answers: { '/apis_get2.html': { data: [{ ip: '198.51.100.77', port: '', end_time: '2027-01-01 08:30:00' }] } } },
    ]
    for (const { message, config, answers, prepare, alert } of cases) {
      const records = config ? { dongtaiConfig: JSON.stringify(config) } : {}
      const { page, native } = await openDongtai(records, { settled: config === undefined, answers })
      await page.locator('.packages .row').nth(1).waitFor()
      await prepare?.(page)
      const stops = count(native, 'stop_proxy')
      await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
      if (alert) {
        const dialog = page.locator('.layui-layer-dialog', { hasText: message })
        await dialog.waitFor()
        await page.clock.runFor(5000)
        assert.equal(await dialog.isVisible(), true, message)
      } else {
        await expectToast(page, message)
      }
      await eventually(() => count(native, 'stop_proxy') === stops + 1, message + ': the stop')
      assert.equal(count(native, 'set_proxy'), 0, message)
      assert.equal(await roundButton(page).textContent(), '点击连接', message)
      assert.equal((await connectionOf(page)).isLianJie, false, message)
    }
  })

  it('a rejected set_proxy is not reported: the page stays connected and its countdown runs', async () => {
    const { page, native } = await openDongtai({ dongtaiConfig: JSON.stringify({ type: '1', interval: 2 }) })
    native.reject('set_proxy', '设置代理服务失败: 配置文件不存在')
    await connect(page, native)
    await page.clock.runFor(TICK_MS)
    assert.equal(await shownCount(page), '倒计时 : 2秒')
    assert.equal(await page.locator('.layui-layer-msg').count(), 0)
    assert.equal(await roundButton(page).textContent(), '点击断开')
    await page.clock.runFor(2 * TICK_MS)
    await eventually(() => count(native, 'set_proxy') === 2, 'the switch after the rejected start')
  })

  it('a rejected stop_proxy still leaves the page disconnected', async () => {
    const { page, native } = await openDongtai()
    await connect(page, native)
    native.reject('stop_proxy', '停止代理服务失败: Failed to execute command: not found')
    await roundButton(page).click()
    await expectToast(page, '已断开连接')
    await eventually(() => lastCall(native, 'stop_proxy') && count(native, 'stop_proxy') === 2, 'the stop')
    assert.equal(await roundButton(page).textContent(), '点击连接')
    assert.equal((await connectionOf(page)).isLianJie, false)
    await roundButton(page).click()
    await eventually(() => count(native, 'set_proxy') === 2, 'a new connect')
  })

  it('clearing the selections resets the settings: no package, no region marked, no nodes listed', async () => {
    const { page } = await openDongtai()
    await page.locator('.clearIcon').click()
    await page.clock.runFor(300)
    await page.getByText('请确清空所有选择项么？').waitFor()
    await page.locator('.layui-popconfirm-footer .layui-btn', { hasText: '确认' }).click()
    await expectToast(page, '已清空所有选择项')
    assert.deepEqual(await configOf(page), {
      type: '3', interval: 30, authType: 0, dialType: 1, mealtoken: '', apitoken: '', pname: '', area: [], uname: '',
    })
    assert.equal(await page.locator('.row.dl2active').count(), 0)
    assert.equal(await page.locator('.nodes .row').count(), 0)
    assert.equal(await page.locator('.bottomItem', { hasText: '认证类型' }).locator('input').inputValue(), '白名单')
  })

  it('the auth dialog opens on the account tab with the account loaded, and saves it', async () => {
    const { page, standin } = await openDongtai()
    standin.clearRequests()
    await page.locator('.authIcon').click()
    const dialog = page.locator('.layui-layer', { hasText: '修改认证内容' })
    await dialog.waitFor()
    assert.deepEqual(paths(standin), ['member/dongtai/getups'])
    await page.clock.runFor(200)
    await dialog.locator('.layui-tab-title .layui-this', { hasText: '账密' }).waitFor()
    assert.equal(await dialog.getByPlaceholder('请输入代理账号').inputValue(), ACCOUNT_AUTH.uname)
    assert.equal(await dialog.getByPlaceholder('请输入代理密码').inputValue(), ACCOUNT_AUTH.passwd)
    assert.equal(await dialog.getByPlaceholder('请输入代理密码').getAttribute('type'), 'password')

    await dialog.getByPlaceholder('请输入代理账号').fill('kv99001')
    await dialog.getByPlaceholder('请输入代理密码').fill('Nw3pass9')
    await dialog.locator('.layui-btn', { hasText: '保存' }).click()
    await expectToast(page, '保存成功')
    assert.deepEqual(bodyOf(standin, 'member/dongtai/saveups'), { uname: 'kv99001', passwd: 'Nw3pass9' })
    assert.equal(await dialog.isVisible(), true)
    await page.clock.runFor(999)
    assert.equal(await dialog.isVisible(), true)
    await page.clock.runFor(1 + LEAVE_MS)
    await dialog.waitFor({ state: 'detached' })
    assert.equal((await configOf(page)).uname, 'kv99001')
  })

  it('auth dialog saves: refused ones keep the dialog open with the message, a failed request lets the user try again', async () => {
    const cases = [
      { name: 'empty account', tab: '账密', fill: { '请输入代理账号': '' }, message: '用户名和密码不能为空', path: 'member/dongtai/saveups' },
      { name: 'bad whitelist', tab: '白名单', fill: { '请输入ip，每行一个ip': '203.0.113.7\nnot-an-ip\n' }, message: 'IP格式错误：not-an-ip', path: 'member/dongtai/whitelist_save' },
      { name: 'empty whitelist', tab: '白名单', fill: { '请输入ip，每行一个ip': '' }, message: '请输入白名单', path: null },
      { name: 'server error', tab: '账密', fill: {}, message: '数据获取失败：', path: 'member/dongtai/saveups', answer: { status: 500 } },
    ]
    for (const { name, tab, fill, message, path, answer } of cases) {
      const { page, standin } = await openDongtai({}, { answers: answer ? { ['/v5/' + path]: answer } : {} })
      await page.locator('.authIcon').click()
      const dialog = page.locator('.layui-layer', { hasText: '修改认证内容' })
      await dialog.waitFor()
      await page.clock.runFor(200)
      await dialog.locator('.layui-tab-title li', { hasText: tab }).click()
      for (const [placeholder, text] of Object.entries(fill)) await dialog.getByPlaceholder(placeholder).fill(text)
      standin.clearRequests()
      await dialog.locator('.layui-btn', { hasText: '保存' }).click()
      await expectToast(page, message)
      await page.clock.runFor(3000)
      assert.equal(await dialog.isVisible(), true, name)
      assert.deepEqual(paths(standin), path ? [path] : [], name)
      assert.equal(await dialog.locator('.layui-btn', { hasText: '保存' }).locator('.layui-icon-loading').count(), 0, name)
    }
  })

  it('"添加" puts the current IP on the whitelist once and saves the whitelist a second later', async () => {
    const cases = [
      { name: 'a new address', whitelist: '203.0.113.7\n', saved: '203.0.113.7\n127.0.0.1\n' },
      { name: 'an address already listed', whitelist: '203.0.113.7\n127.0.0.1\n', saved: '203.0.113.7\n127.0.0.1\n' },
    ]
    for (const { name, whitelist, saved } of cases) {
      const { page, standin } = await openDongtai()
      await page.locator('.authIcon').click()
      const dialog = page.locator('.layui-layer', { hasText: '修改认证内容' })
      await dialog.waitFor()
      await dialog.locator('.layui-tab-title li', { hasText: '白名单' }).click()
      await dialog.getByPlaceholder('请输入ip，每行一个ip').fill(whitelist)
      assert.equal(await dialog.getByText('检测当前ip : 127.0.0.1').count(), 1, name)
      // The delayed switch to the account tab has run by the time the user adds.
      await page.clock.runFor(200)
      await dialog.locator('.layui-tab-title li', { hasText: '白名单' }).click()
      standin.clearRequests()
      await dialog.locator('.addIp').click()
      assert.equal(await dialog.getByPlaceholder('请输入ip，每行一个ip').inputValue(), saved, name)
      await page.clock.runFor(999)
      assert.deepEqual(paths(standin), [], name)
      await page.clock.runFor(1)
      await expectToast(page, '保存成功')
      assert.deepEqual(bodyOf(standin, 'member/dongtai/whitelist_save'), { ips: saved }, name)
      await page.clock.runFor(1000 + LEAVE_MS)
      await dialog.waitFor({ state: 'detached' })
    }
  })

  it('never keeps the proxy password in clear in local storage or IndexedDB', async () => {
    const { page, native } = await openDongtai()
    await connect(page, native)
    assert.equal(lastCall(native, 'set_proxy').args.passwd, ACCOUNT_AUTH.passwd)
    await page.locator('.authIcon').click()
    await page.locator('.layui-layer', { hasText: '修改认证内容' }).waitFor()
    await page.clock.runFor(200)
    await page.getByPlaceholder('请输入代理密码').fill('Zq8secret')
    await page.clock.runFor(3 * TICK_MS)
    const kept = await page.evaluate(async () => {
      const texts = Object.entries(localStorage).map(([key, value]) => key + '=' + value)
      for (const { name } of await indexedDB.databases()) {
        const db = await new Promise((resolve) => (indexedDB.open(name).onsuccess = (event) => resolve(event.target.result)))
        for (const store of db.objectStoreNames) {
          const all = await new Promise((resolve) => (db.transaction(store).objectStore(store).getAll().onsuccess = (event) => resolve(event.target.result)))
          texts.push(name + '/' + store + '=' + JSON.stringify(all))
        }
        db.close()
      }
      return texts.join('\n')
    })
    assert.ok(kept.includes('dongtaiConfig'))
    for (const secret of [ACCOUNT_AUTH.passwd, 'Zq8secret']) assert.ok(!kept.includes(secret), secret + ' is kept in clear')
  })

  it('a disconnect during the extraction sticks: no set_proxy after the stop, and no switch at the next round', async () => {
    const { page, native, standin } = await openDongtai({ dongtaiConfig: JSON.stringify({ type: '1', interval: 2 }) })
    const release = await connectHeldAtExtraction(page, native, standin)
    await roundButton(page).click()
    await eventually(() => count(native, 'stop_proxy') === 2, 'the stop')
    await release()
    await dismissToasts(page)
    await page.clock.runFor(10 * TICK_MS)
    assert.deepEqual(native.commands().filter((cmd) => cmd.endsWith('_proxy')), ['stop_proxy', 'stop_proxy'])
    assert.equal(extractions(standin).length, 1)
    assert.equal(await roundButton(page).textContent(), '点击连接')
    assert.deepEqual(await connectionOf(page), { ip: '-.-.-.-', area: '-----', time: '00:00:00', prot: '', timeFormat: '--', isLianJie: false })
  })

  it('a disconnect during the token request sticks: no extraction and no set_proxy follow', async () => {
    const { page, native, standin } = await openDongtai({ dongtaiConfig: JSON.stringify({ mealtoken: MEALS[0].token, apitoken: '' }) }, { settled: false })
    await page.locator('.packages .row').nth(1).waitFor()
    const release = holdReplies(native)
    await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
    await eventually(() => paths(standin).includes('member/dongtai/get_token'), 'the token request')
    await roundButton(page).click()
    await release()
    await page.clock.runFor(5 * TICK_MS)
    assert.equal(extractions(standin).length, 0)
    assert.equal(count(native, 'set_proxy'), 0)
    assert.equal(await roundButton(page).textContent(), '点击连接')
  })

  it('a newer connect replaces one still extracting: one set_proxy, with the newer IP', async () => {
    const { page, native, standin } = await openDongtai()
    const release = await connectHeldAtExtraction(page, native, standin)
    standin.setRemoteProxy({ ip: '198.51.100.78', port: 24013 })
    await page.locator('.bottom .layui-btn', { hasText: '切换IP' }).click()
    await eventually(() => extractions(standin).length === 2, 'the second extraction')
    await release(2)
    await eventually(() => count(native, 'set_proxy') === 1, 'the start')
    await page.clock.runFor(3 * TICK_MS)
    assert.equal(count(native, 'set_proxy'), 1)
    assert.equal(lastCall(native, 'set_proxy').args.ip, '198.51.100.78')
    assert.equal((await connectionOf(page)).ip, '198.51.100.78')
  })

  it('a page left while its connect was extracting starts nothing more: no command, request or round', async () => {
    const { page, native, standin } = await openDongtai({ dongtaiConfig: JSON.stringify({ type: '1', interval: 2 }) })
    const release = await connectHeldAtExtraction(page, native, standin)
    await roundButton(page).click()
    await dismissToasts(page)
    await page.locator('.menuEntry', { hasText: '设置' }).click()
    await page.waitForURL((url) => url.pathname === '/set')
    const commands = proxyCommands(native).length
    const fetches = (await pathsSent(page)).length
    await release()
    await page.clock.runFor(10 * TICK_MS)
    assert.deepEqual(proxyCommands(native).slice(commands), [])
    assert.deepEqual((await pathsSent(page)).slice(fetches), [])
    assert.equal(count(native, 'set_proxy'), 0)
  })

  it('a page left while its opening waited for the account sends no stop and asks for nothing more', async () => {
    const { page, native } = await harness.open('/dongtai', { storage: onDongtai() })
    const release = holdReplies(native)
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(OPENING_MS)
    await eventually(async () => (await pathsSent(page)).includes('member/dongtai/getups'), 'the account request')
    await page.locator('.menuEntry', { hasText: '设置' }).click()
    await page.waitForURL((url) => url.pathname === '/set')
    await release(2)
    await page.clock.runFor(2000)
    assert.ok(!native.commands().includes('stop_proxy'))
    assert.deepEqual((await pathsSent(page)).filter((path) => path.startsWith('member/dongtai/')), ['member/dongtai/whitelist_new', 'member/dongtai/getups'])
    assert.equal((await storage(page)).dongtaiCurChangeIp, undefined)
  })

  it('an interval that is not a positive whole number switches every 30 seconds', async () => {
    for (const interval of ['', '0', 'abc', '2.5']) {
      const { page, native, standin } = await openDongtai({ dongtaiConfig: JSON.stringify({ type: '1', interval }) })
      await connect(page, native)
      await page.clock.runFor(6 * TICK_MS)
      assert.equal(extractions(standin).length, 1, JSON.stringify(interval))
      assert.equal(await shownCount(page), '倒计时 : 25秒', JSON.stringify(interval))
      await page.clock.runFor(25 * TICK_MS)
      await eventually(() => extractions(standin).length === 2, 'the switch')
    }
  })

  it('a failed extraction ends not connected with a stop: unreachable, or a reply without data, port or end time', async () => {
    const cases = [
      { name: 'unreachable', answer: { status: 502, body: 'Bad Gateway' }, alert: 'Err:10001,网络波动，网络连接错误，请检查本地网络' },
      { name: 'no data', answer: { data: null } },
      { name: 'no port', answer: { data: [{ ip: PROXY.ip, end_time: '2027-01-01 08:30:00' }] } },
      { name: 'no end time', answer: { data: [{ ip: PROXY.ip, port: PROXY.port }] } },
    ]
    for (const { name, answer, alert } of cases) {
      const { page, native } = await openDongtai({}, { answers: { '/apis_get2.html': answer } })
      await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
      if (alert) await page.locator('.layui-layer-dialog', { hasText: alert }).waitFor()
      await eventually(() => count(native, 'stop_proxy') === 2, name + ': the stop')
      await page.clock.runFor(3 * TICK_MS)
      assert.equal(count(native, 'set_proxy'), 0, name)
      assert.equal(await roundButton(page).textContent(), '点击连接', name)
      assert.equal((await connectionOf(page)).isLianJie, false, name)
      if (!alert) assert.equal(await page.locator('.layui-layer-dialog, .layui-layer-msg').count(), 0, name)
    }
  })

  it('a token request failing in transport during a connect is shown by the request layer and ends not connected', async () => {
    const { page, native } = await openDongtai({ dongtaiConfig: JSON.stringify({ mealtoken: MEALS[0].token, apitoken: '' }) }, {
      settled: false, answers: { '/v5/member/dongtai/get_token': { status: 500 } },
    })
    await page.locator('.packages .row').nth(1).waitFor()
    await page.locator('.bottom .layui-btn', { hasText: '连接' }).click()
    await expectToast(page, '数据获取失败：Error: 连接服务器错误')
    await eventually(() => count(native, 'stop_proxy') === 2, 'the stop')
    assert.equal(count(native, 'set_proxy'), 0)
    assert.equal(await roundButton(page).textContent(), '点击连接')
  })

  it('failed list and whitelist requests are shown by the request layer; the opening still ends with its stop', async () => {
    for (const path of ['member/dongtai/list', 'member/dongtai/whitelist_new']) {
      const { page, native } = await openDongtai({}, { settled: false, answers: { ['/v5/' + path]: { status: 500 } } })
      await expectToast(page, '数据获取失败：')
      assert.equal(count(native, 'stop_proxy'), 1, path)
      await eventually(async () => (await configOf(page))?.authType === 1, path + ': the settings stored')
      if (path.endsWith('list')) assert.equal(await page.locator('.packages .row').count(), 0, path)
      else await page.locator('.packages .row').nth(MEALS.length - 1).waitFor()
    }
  })

  it('the auth dialog opens after a failed account load, with what the page had', async () => {
    const { page, standin } = await openDongtai()
    standin.answer('/v5/member/dongtai/getups', { status: 500 })
    await page.locator('.authIcon').click()
    await expectToast(page, '数据获取失败：')
    const dialog = page.locator('.layui-layer', { hasText: '修改认证内容' })
    await dialog.waitFor()
    await page.clock.runFor(200)
    assert.equal(await dialog.getByPlaceholder('请输入代理账号').inputValue(), ACCOUNT_AUTH.uname)
  })
})
