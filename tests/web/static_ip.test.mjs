// The data-centre and residential IP pages in real Chromium, against the stand-in service and a
// fake native side, on a clock that only the test moves.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { ACCOUNT, BOX_ROWS, JINGTAI_ROWS, KF, TOKEN } from '../support/standin/catalog.js'
import { startHarness } from './support/harness.mjs'
import { dismissToasts, eventually, expectToast, markDocument, pathsSent, storage, waitForReloadAt } from './support/page.mjs'

const LAYOUT_OPENING_MS = 500

// What differs between the two pages, as a user and the service see it.
const PAGES = {
  jingtai: {
    rows: JINGTAI_ROWS(),
    api: 'member/jingtai/',
    province: 'pid',
    noProvince: 0,
    allProvinces: '0',
    firstProvince: { label: '广东', value: '1' },
    listDelayMs: 500,
    tagCodes: { '5M': '0', '10M': '2', '20M': '8' },
    bandwidth: { '10M': 10 },
    port: 'port_http',
    dialtype: 'http',
    secondText: (row) => row.ip,
  },
  box: {
    rows: BOX_ROWS(),
    api: 'member/box/',
    province: 'pname',
    noProvince: '',
    allProvinces: '',
    firstProvince: { label: '广东', value: '广东' },
    listDelayMs: 0,
    tagCodes: { '5M': '5', '10M': '10', '20M': '20' },
    bandwidth: { '10M': '10' },
    port: 'port_ss5',
    dialtype: 'socks5',
    secondText: (row) => row.uname,
  },
}
const BOTH = Object.keys(PAGES)

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const signedIn = (name, records = {}) => ({
  token: TOKEN,
  kf: JSON.stringify(KF),
  linfo: JSON.stringify({ username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' }),
  activeIndex: name,
  ...records,
})

// The queries of the page's requests to `path` (under its API folder), in order.
const queries = (standin, name, path) =>
  standin.requests.filter((request) => request.path === '/v5/' + PAGES[name].api + path).map((request) => request.query)

const listQueries = (standin, name) => queries(standin, name, 'list')

// Opens the page inside the main layout with `records` stored, and lets its first list arrive.
// With `listAt`, the stand-in answers the list with `listAt(drawn)`, `drawn` being the page time
// at which the list is drawn: the layout then comes up on another page, so that the list is asked
// for only once the answer is in place, and the clock is not moved after the list's delay.
async function openPage(name, { records = {}, listAt } = {}) {
  const opened = await harness.open(listAt ? '/set' : '/' + name, { storage: signedIn(name, records) })
  const { page, standin } = opened
  if (listAt) {
    const drawn = (await page.evaluate(() => Date.now())) + LAYOUT_OPENING_MS + PAGES[name].listDelayMs
    standin.answer('/v5/' + PAGES[name].api + 'list', listAt(drawn))
  }
  await page.locator('.indexLeft').waitFor()
  await page.clock.runFor(LAYOUT_OPENING_MS)
  await page.locator('.staticIp').waitFor()
  await page.clock.runFor(PAGES[name].listDelayMs)
  await eventually(() => listQueries(standin, name).length === 1, 'the first list request')
  await eventually(async () => !(await page.locator('.refresh .layui-icon-loading').count()), 'the first list')
  return opened
}

const listOf = (rows) => ({ data: { total: rows.length, current_page: 1, last_page: 1, data: rows } })

const row = (page, id) => page.locator('.row', { has: page.locator('.nodeText', { hasText: '#' + (10000 + id) }) })
const connectButton = (page) => page.locator('.yuanqiu')
const shown = async (page) => ({
  ip: await page.locator('.currentIp').textContent(),
  area: await page.locator('.currentArea').textContent(),
  elapsed: await page.locator('.elapsed').textContent(),
  expiry: await page.locator('.expiry').textContent(),
  remaining: await page.locator('.remaining').textContent(),
})
const record = async (page, name, suffix) => JSON.parse((await storage(page))[name + suffix] ?? 'null')
const setProxyCalls = (native) => native.calls.filter((call) => call.cmd === 'set_proxy').map((call) => call.args)

// Waits for a list load of `name` started by the last action and its reply.
async function settleList(page, standin, name, before) {
  await page.clock.runFor(PAGES[name].listDelayMs)
  await eventually(() => listQueries(standin, name).length > before, 'a list request')
  await eventually(async () => !(await page.locator('.refresh .layui-icon-loading').count()), 'the list')
}

describe('data-centre and residential IP pages', () => {
  for (const name of BOTH) {
    const { rows, province, allProvinces } = PAGES[name]

    it(`${name}: opens disconnected whatever the stored record says, with the stored bandwidth filter`, async () => {
      const storedRow = rows[1]
      const { page, native, standin } = await openPage(name, { records: {
        [name + 'Config']: JSON.stringify({ autoLianjie: true, dialType: 3, [province]: PAGES[name].noProvince, bandwidth: PAGES[name].bandwidth['10M'], id: storedRow.id }),
        [name + 'CurChangeIp']: JSON.stringify({ ip: storedRow.ip, prot: storedRow[PAGES[name].port], uname: storedRow.uname, area: storedRow.area, time: storedRow.time_end, timeFormat: '00:10:00', isLianJie: true, start_time: 1 }),
      } })
      await eventually(() => native.commands().includes('stop_proxy'), 'the stop of the opening')
      assert.deepEqual(native.commands().filter((cmd) => !cmd.startsWith('plugin:')), ['get_dial_port', 'tray_set_icon_default', 'stop_proxy'])
      assert.equal(await connectButton(page).textContent(), '点击连接')
      assert.equal((await record(page, name, 'CurChangeIp')).isLianJie, false)

      const t = PAGES[name].tagCodes['10M']
      assert.deepEqual(queries(standin, name, 'provincelist'), ['t=' + t])
      assert.deepEqual(listQueries(standin, name), [`page=1&limit=15&keyword=&t=${t}&${province}=${allProvinces}`])
      assert.deepEqual(await page.locator('.bandwidthTag.layui-tag-normal').allTextContents(), ['10M'])
      const tenMegabit = rows.filter((candidate) => candidate.daikuan === '10')
      await page.locator('.entry', { hasText: `全部(${tenMegabit.length})` }).waitFor()
      assert.equal(await page.locator('.row').count(), tenMegabit.length)
      assert.equal(await page.locator('.row.active').count(), 1)
      assert.match(await page.locator('.row.active .nodeText').textContent(), new RegExp('#' + (10000 + storedRow.id)))
    })
  }

  it('the data-centre page keeps the remembered row ready to connect, the residential page forgets it', async () => {
    for (const [name, keeps] of [['jingtai', true], ['box', false]]) {
      const storedRow = PAGES[name].rows[0]
      const { page } = await openPage(name, { records: {
        [name + 'CurChangeIp']: JSON.stringify({ ip: storedRow.ip, prot: '1', uname: storedRow.uname, area: storedRow.area, time: storedRow.time_end, timeFormat: '00:10:00', isLianJie: true, start_time: 1 }),
      } })
      await eventually(async () => (await shown(page)).elapsed !== '00:10:00', 'the disconnected state')
      const expected = keeps
        ? { ip: storedRow.ip, area: storedRow.area, elapsed: '00:00:00', expiry: storedRow.time_end }
        : { ip: '-.-.-.-', area: '-----', elapsed: '--:--:--', expiry: '' }
      const { remaining, ...rest } = await shown(page)
      assert.deepEqual(rest, expected, name)
      assert.equal(remaining === '--', !keeps, name)
    }
  })

  for (const name of BOTH) {
    it(`${name}: the bandwidth tags send their codes, and the chosen tag clicked again clears the filter`, async () => {
      const { page, standin } = await openPage(name)
      const { province, allProvinces, tagCodes } = PAGES[name]
      for (const [tag, t] of Object.entries(tagCodes)) {
        const before = listQueries(standin, name).length
        await page.locator('.bandwidthTag', { hasText: tag }).click()
        await settleList(page, standin, name, before)
        assert.equal(listQueries(standin, name).at(-1), `page=1&limit=15&keyword=&t=${t}&${province}=${allProvinces}`, tag)
        assert.equal(queries(standin, name, 'provincelist').at(-1), 't=' + t, tag)
      }
      const before = listQueries(standin, name).length
      await page.locator('.bandwidthTag', { hasText: '20M' }).click()
      await settleList(page, standin, name, before)
      assert.equal(listQueries(standin, name).at(-1), `page=1&limit=15&keyword=&t=&${province}=${allProvinces}`)
      assert.equal(await page.locator('.bandwidthTag.layui-tag-danger').count(), 0)
      assert.equal((await record(page, name, 'Config')).bandwidth, name === 'jingtai' ? 0 : '')
    })

    it(`${name}: pages through 15 rows at a time and keeps the page number when a province is chosen`, async () => {
      const { page, standin } = await openPage(name)
      const { rows, province, firstProvince } = PAGES[name]
      assert.equal(await page.locator('.row').count(), 15)
      assert.equal(await page.locator('.entry').first().textContent(), `全部(${rows.length})`)

      let before = listQueries(standin, name).length
      await page.locator('.layui-page .layui-page-next').click()
      await settleList(page, standin, name, before)
      assert.match(listQueries(standin, name).at(-1), /^page=2&/)
      const secondPage = rows.slice(15, 30)
      assert.equal(await page.locator('.row').count(), secondPage.length)
      assert.match(await page.locator('.row').first().textContent(), new RegExp('#' + (10000 + secondPage[0].id)))

      before = listQueries(standin, name).length
      await page.locator('.entry', { hasText: firstProvince.label }).click()
      await settleList(page, standin, name, before)
      assert.equal(listQueries(standin, name).at(-1), `page=2&limit=15&keyword=&t=&${province}=${encodeURIComponent(firstProvince.value)}`)
      assert.equal(await page.locator('.entry.active').textContent(), (await page.locator('.entry', { hasText: firstProvince.label }).textContent()))
      assert.equal((await record(page, name, 'Config'))[province], name === 'jingtai' ? 1 : '广东')
      // Guangdong has fewer than 16 rows: its page 2 is empty, and a single page shows no pager.
      await page.getByText('去购买').waitFor()
      assert.equal(await page.locator('.layui-page').count(), 0)
    })
  }

  it('the data-centre keyword searches on every input, one request for a burst; the residential one only on "刷新/搜索"', async () => {
    for (const [name, onInput] of [['jingtai', true], ['box', false]]) {
      const { page, standin } = await openPage(name)
      const before = listQueries(standin, name).length
      await page.locator('.keyword input').pressSequentially('办公')
      await page.clock.runFor(1000)
      if (onInput) {
        await eventually(() => listQueries(standin, name).length === before + 1, 'the search')
      } else {
        assert.equal(listQueries(standin, name).length, before)
        await page.getByText('刷新/搜索').click()
        await eventually(() => listQueries(standin, name).length === before + 1, 'the search')
      }
      await eventually(async () => !(await page.locator('.refresh .layui-icon-loading').count()), 'the list')
      await page.clock.runFor(1000)
      assert.equal(listQueries(standin, name).length, before + 1, name)
      assert.match(listQueries(standin, name).at(-1), new RegExp('&keyword=' + encodeURIComponent('办公') + '&'))
      const notes = await page.locator('.note').allTextContents()
      assert.ok(notes.length > 0 && notes.every((note) => note === '办公室'), name)
    }
  })

  it('shows each row: node text, #id+10000, note, bandwidth tag, second text and the time left', async () => {
    const cases = [
      { id: 7, area: '广州', pname: '广东', daikuan: '5', left: 90061, tag: '5M', remaining: '1天1小时' },
      { id: 8, area: '市辖区', pname: '北京', daikuan: '10', left: 3600, tag: '10M', remaining: '1小时0分' },
      { id: 9, area: '杭州', pname: '浙江', daikuan: '20', left: 61, tag: '20M', remaining: '1分1秒' },
      { id: 10, area: '南京', pname: '江苏', daikuan: '50', left: 59, tag: null, remaining: '59秒' },
      { id: 11, area: '济南', pname: '山东', daikuan: '5', left: -3600, tag: '5M', remaining: '0秒' },
    ]
    for (const name of BOTH) {
      // Each expiry lies `left` whole seconds (and less than one more) after the drawing.
      const expiry = (drawn, left) => {
        const date = new Date(Math.ceil((drawn + left * 1000) / 1000) * 1000)
        const two = (value) => String(value).padStart(2, '0')
        return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
      }
      const rowsAt = (drawn) => cases.map((c) => ({ id: c.id, area: c.area, pname: c.pname, msg: 'note ' + c.id, daikuan: c.daikuan, ip: '192.0.2.' + c.id, uname: 'user' + c.id, passwd: 'pw', time_end: expiry(drawn, c.left), [PAGES[name].port]: '3128' }))
      const { page } = await openPage(name, { listAt: (drawn) => listOf(rowsAt(drawn)) })
      await page.locator('.row').nth(cases.length - 1).waitFor()
      for (const [index, c] of cases.entries()) {
        const cells = page.locator('.row').nth(index)
        const nodeText = name === 'box' && c.area === '市辖区' ? c.pname : c.area
        assert.equal(await cells.locator('.nodeText').textContent(), `${nodeText} #${10000 + c.id} `)
        assert.equal(await cells.locator('.note').textContent(), 'note ' + c.id)
        assert.equal(await cells.locator('.secondCell').textContent(), (c.tag ?? '') + ' \u00a0 ' + (name === 'box' ? 'user' : '192.0.2.') + c.id)
        assert.equal(await cells.locator('.timeCell').textContent(), c.remaining, `${name} ${c.id}`)
      }
      await page.locator('.row').nth(1).click()
      assert.equal(await page.locator('.currentArea').textContent(), '市辖区')
      await page.locator('.row').nth(0).click()
      assert.equal(await page.locator('.remaining').textContent(), '1天1小时')
    }
  })

  it('an empty list shows the cart and "去购买", which opens the purchase page through the link jump', async () => {
    for (const [name, purchase] of [['jingtai', 'staticip.html'], ['box', 'product/box.html']]) {
      const { page, native } = await openPage(name, { listAt: () => ({ code: 0 }) })
      await page.getByText('去购买').click()
      await eventually(() => native.commands().includes('plugin:shell|open'), 'the link jump')
      const opened = native.calls.find((call) => call.cmd === 'plugin:shell|open').args.path
      assert.equal(opened, `https://${harness.hosts.site}/data.apps/jump?apptoken=${TOKEN}&url=https://${harness.hosts.site}/${purchase}`)
      assert.equal(await page.locator('.staticIp .layui-icon-cart').count(), 1)
      assert.equal(await page.locator('.layui-page').count(), 0)
    }
  })

  for (const name of BOTH) {
    it(`${name}: a note is edited in the prompt, saved, shown at once; the click also chose the row`, async () => {
      const { page, standin } = await openPage(name)
      const target = PAGES[name].rows[2]
      // Vue lets a click bubble only to handlers attached before it, by the page's clock, which
      // stands still: the rows must be older than the click, as they always are for a person.
      await page.clock.runFor(1)
      await row(page, target.id).hover()
      await row(page, target.id).locator('.editIcon').click()
      const prompt = page.locator('.layui-layer', { has: page.locator('.layui-layer-btn') })
      await prompt.waitFor()
      assert.equal(await prompt.locator('.layui-layer-title').textContent(), `编辑备注 ${target.area} #${10000 + target.id}`)
      assert.equal(await prompt.locator('input, textarea').inputValue(), target.msg)
      assert.equal((await record(page, name, 'Config')).id, target.id)
      assert.equal(await page.locator('.currentIp').textContent(), target.ip)

      standin.answer('/v5/' + PAGES[name].api + 'msg/save', { code: 0 })
      await prompt.locator('input, textarea').fill('机房A')
      await prompt.getByText('保存').click()
      await eventually(() => standin.requests.some((request) => request.path.endsWith('msg/save')), 'the first save')
      await page.clock.runFor(3000)
      assert.equal(await prompt.isVisible(), true)
      assert.equal(await page.locator('.layui-layer-msg').count(), 0)

      standin.resetAnswers()
      await prompt.getByText('保存').click()
      await expectToast(page, '保存成功')
      const saves = standin.requests.filter((request) => request.path === '/v5/' + PAGES[name].api + 'msg/save')
      assert.deepEqual(JSON.parse(saves.at(-1).body), { id: target.id, msg: '机房A' })
      assert.equal(await row(page, target.id).locator('.note').textContent(), '机房A')
      await dismissToasts(page)
      await prompt.waitFor({ state: 'hidden' })
    })
  }

  for (const name of BOTH) {
    it(`${name}: connects with the row's ${PAGES[name].port} as ${PAGES[name].dialtype}, and reconnects on row choice`, async () => {
      const { page, native } = await openPage(name)
      const [first, second, third] = PAGES[name].rows
      await connectButton(page).click()
      await expectToast(page, '请先选择ip')
      assert.deepEqual(setProxyCalls(native), [])

      await row(page, first.id).click()
      await page.locator('.bottomForm .layui-btn', { hasText: '连接' }).click()
      await eventually(() => setProxyCalls(native).length === 1, 'the start')
      const startOf = (chosen, mode) => ({ ip: chosen.ip, port: chosen[PAGES[name].port], uname: chosen.uname, passwd: chosen.passwd, mode, dialtype: PAGES[name].dialtype })
      assert.deepEqual(setProxyCalls(native), [startOf(first, 1)])
      assert.deepEqual(native.commands().slice(-2), ['tray_set_icon_use', 'set_proxy'])
      assert.equal(await connectButton(page).textContent(), '点击断开')
      await eventually(async () => (await shown(page)).elapsed === '00:00:00', 'the count')
      await page.clock.runFor(2000)
      assert.equal((await shown(page)).elapsed, '00:00:02')

      // A new mode takes effect at the next start, also a reconnection by row choice.
      await page.locator('.dialType').click()
      await page.locator('.layui-select-option', { hasText: '虚拟网卡' }).click()
      await row(page, second.id).click()
      await eventually(() => setProxyCalls(native).length === 2, 'the reconnection')
      assert.deepEqual(setProxyCalls(native)[1], startOf(second, 3))
      await page.clock.runFor(1000)
      assert.deepEqual(await shown(page).then(({ ip, elapsed }) => ({ ip, elapsed })), { ip: second.ip, elapsed: '00:00:03' })

      await page.locator('.autoConnect .layui-form-switch').click()
      assert.equal((await record(page, name, 'Config')).autoLianjie, false)
      await row(page, third.id).click()
      assert.equal(await page.locator('.currentIp').textContent(), third.ip)
      assert.equal(await page.locator('.expiry').textContent(), third.time_end)
      await page.clock.runFor(1000)
      assert.equal(setProxyCalls(native).length, 2)
    })
  }

  it('counts the elapsed time from the start on the data-centre page, from the resolved start on the residential page', async () => {
    for (const [name, fromIssue] of [['jingtai', true], ['box', false]]) {
      const { page, native } = await openPage(name)
      const chosen = PAGES[name].rows[0]
      await row(page, chosen.id).click()
      const release = native.hold('set_proxy')
      await connectButton(page).click()
      await eventually(() => native.commands().includes('set_proxy'), 'the start')
      await page.clock.runFor(5000)
      assert.equal((await shown(page)).elapsed, fromIssue ? '00:00:05' : '--:--:--', name)
      release()
      if (fromIssue) {
        await page.clock.runFor(3656 * 1000)
        assert.equal((await shown(page)).elapsed, '01:01:01')
      } else {
        await eventually(async () => (await shown(page)).elapsed === '00:00:00', 'the count')
        await page.clock.runFor(1000)
        assert.equal((await shown(page)).elapsed, '00:00:01')
      }
      const stored = await record(page, name, 'CurChangeIp')
      assert.equal(stored.timeFormat, (await shown(page)).elapsed)
      assert.equal(stored.start_time, Math.floor((await page.evaluate(() => Date.now())) / 1000) - (fromIssue ? 3661 : 1))
    }
  })

  it('disconnects from either button; the residential page then forgets the row', async () => {
    for (const [name, keeps] of [['jingtai', true], ['box', false]]) {
      const { page, native } = await openPage(name)
      const chosen = PAGES[name].rows[0]
      await row(page, chosen.id).click()
      await connectButton(page).click()
      await eventually(() => setProxyCalls(native).length === 1, 'the start')
      await page.clock.runFor(2000)
      const stops = native.commands().filter((cmd) => cmd === 'stop_proxy').length
      await page.locator('.bottomForm .layui-btn', { hasText: '断开' }).click()
      await eventually(() => native.commands().filter((cmd) => cmd === 'stop_proxy').length === stops + 1, 'the stop')
      assert.deepEqual(native.commands().slice(-2), ['tray_set_icon_default', 'stop_proxy'])
      await page.clock.runFor(2000)
      const { ip, elapsed } = await shown(page)
      assert.deepEqual({ ip, elapsed }, keeps ? { ip: chosen.ip, elapsed: '00:00:00' } : { ip: '-.-.-.-', elapsed: '--:--:--' }, name)
      assert.equal((await record(page, name, 'CurChangeIp')).isLianJie, false)
      assert.equal(await connectButton(page).textContent(), '点击连接')
    }
  })

  it('a row without a port gives "设置代理失败" and leaves the page disconnected', async () => {
    for (const name of BOTH) {
      const portless = { ...PAGES[name].rows[0], [PAGES[name].port]: '' }
      const { page, native } = await openPage(name, { listAt: () => listOf([portless]) })
      await row(page, portless.id).click()
      await connectButton(page).click()
      await expectToast(page, '设置代理失败')
      assert.equal(await connectButton(page).textContent(), '点击连接')
      assert.equal((await shown(page)).elapsed, name === 'jingtai' ? '00:00:00' : '--:--:--')
      await page.clock.runFor(3000)
      assert.equal((await shown(page)).elapsed, name === 'jingtai' ? '00:00:00' : '--:--:--')
      assert.ok(!native.commands().includes('set_proxy'))
      assert.ok(!native.commands().includes('tray_set_icon_use'))
    }
  })

  const REFUSALS = [
    { cmd: 'tray_set_icon_use', error: 'no tray', connected: true },
    { cmd: 'set_proxy', error: '设置代理服务失败: config.yaml: No such file or directory', connected: true },
    { cmd: 'tray_set_icon_default', error: 'no tray', connected: false },
    { cmd: 'stop_proxy', error: '停止代理服务失败: Failed to execute command: No such file or directory', connected: false },
  ]
  for (const { cmd, error, connected } of REFUSALS) {
    it(`a rejected ${cmd} is not reported and leaves the page ${connected ? 'connected' : 'disconnected'}`, async () => {
      const { page, native } = await openPage('jingtai')
      native.reject(cmd, error)
      await row(page, PAGES.jingtai.rows[0].id).click()
      await connectButton(page).click()
      await eventually(() => native.commands().includes(connected ? cmd : 'set_proxy'), 'the start')
      if (!connected) {
        await connectButton(page).click()
        await eventually(() => native.commands().filter((name) => name === cmd).length === 2, 'the stop')
      }
      await page.clock.runFor(2000)
      assert.equal(await page.locator('.layui-layer-msg').count(), 0)
      assert.equal(await connectButton(page).textContent(), connected ? '点击断开' : '点击连接')
      assert.equal((await record(page, 'jingtai', 'CurChangeIp')).isLianJie, connected)
    })
  }

  it('never keeps a proxy password in clear in local storage or IndexedDB, yet reconnects a reopened data-centre page', async () => {
    const chosen = PAGES.jingtai.rows[4]
    const { page, native } = await openPage('jingtai')
    await row(page, chosen.id).click()
    await connectButton(page).click()
    await eventually(() => setProxyCalls(native).length === 1, 'the start')
    await page.clock.runFor(2000)
    await eventually(async () => (await record(page, 'jingtai', 'CurChangeIp')).sealedPasswd !== undefined, 'the sealed password')

    const everything = await page.evaluate(async () => {
      const texts = [JSON.stringify(Object.entries(localStorage))]
      for (const { name } of await indexedDB.databases()) {
        const db = await new Promise((resolve, reject) => {
          const opening = indexedDB.open(name)
          opening.onsuccess = () => resolve(opening.result)
          opening.onerror = () => reject(opening.error)
        })
        for (const store of db.objectStoreNames) {
          const values = await new Promise((resolve) => {
            const request = db.transaction(store).objectStore(store).getAll()
            request.onsuccess = () => resolve(request.result)
          })
          texts.push(JSON.stringify(values.map((value) => (value instanceof CryptoKey ? { extractable: value.extractable } : value))))
        }
        db.close()
      }
      return texts.join('\n')
    })
    assert.ok(!everything.includes(chosen.passwd), 'the password is stored in clear')
    assert.ok(!everything.includes('"extractable":true'))

    await page.reload()
    await page.locator('.indexLeft').waitFor()
    await page.clock.runFor(LAYOUT_OPENING_MS)
    await page.locator('.staticIp').waitFor()
    await eventually(async () => (await page.locator('.currentIp').textContent()) === chosen.ip, 'the remembered row')
    await eventually(() => native.commands().filter((cmd) => cmd === 'stop_proxy').length === 2, 'the stop of the opening')
    await connectButton(page).click()
    await eventually(() => setProxyCalls(native).length === 2, 'the start')
    assert.deepEqual(setProxyCalls(native)[1], { ip: chosen.ip, port: chosen.port_http, uname: chosen.uname, passwd: chosen.passwd, mode: 1, dialtype: 'http' })
  })

  it('"续费" opens the page\'s renewal page through the link jump', async () => {
    for (const [name, renewal] of [['jingtai', 'member/staticip.html'], ['box', 'member/house.html']]) {
      const { page, native } = await openPage(name)
      await page.locator('.renew').click()
      await eventually(() => native.commands().includes('plugin:shell|open'), 'the link jump')
      assert.match(native.calls.find((call) => call.cmd === 'plugin:shell|open').args.path, new RegExp('&url=https://[^/]+/' + renewal.replace('.', '\\.') + '$'))
    }
  })

  const stopCount = (native) => native.commands().filter((cmd) => cmd === 'stop_proxy').length

  it('a disconnect while the connect waits for the tray icon sticks: set_proxy is not sent after the stop', async () => {
    for (const name of BOTH) {
      const { page, native } = await openPage(name)
      await row(page, PAGES[name].rows[0].id).click()
      const release = native.hold('tray_set_icon_use')
      await connectButton(page).click()
      await eventually(() => native.commands().includes('tray_set_icon_use'), 'the in-use icon')
      await connectButton(page).click()
      await eventually(() => stopCount(native) === 2, 'the stop')
      release()
      await page.clock.runFor(3000)
      assert.deepEqual(setProxyCalls(native), [], name)
      assert.equal(await connectButton(page).textContent(), '点击连接', name)
      assert.equal((await record(page, name, 'CurChangeIp')).isLianJie, false, name)
    }
  })

  it('on the residential page a reconnection made before the first start resolved begins the count once it resolves', async () => {
    const { page, native } = await openPage('box')
    const [first, second] = PAGES.box.rows
    await row(page, first.id).click()
    const release = native.hold('set_proxy')
    await connectButton(page).click()
    await eventually(() => setProxyCalls(native).length === 1, 'the first start')
    await row(page, second.id).click()
    await eventually(() => setProxyCalls(native).length === 2, 'the reconnection')
    await page.clock.runFor(2000)
    assert.equal((await shown(page)).elapsed, '--:--:--')
    release()
    await eventually(async () => (await shown(page)).elapsed === '00:00:00', 'the count')
    await page.clock.runFor(1000)
    assert.deepEqual(await shown(page).then(({ ip, elapsed }) => ({ ip, elapsed })), { ip: second.ip, elapsed: '00:00:01' })
  })

  it('reconnecting to a row without a port stops the previous row\'s proxy as it shows disconnected', async () => {
    for (const name of BOTH) {
      const [first] = PAGES[name].rows
      const portless = { ...PAGES[name].rows[1], [PAGES[name].port]: '' }
      const { page, native } = await openPage(name, { listAt: () => listOf([first, portless]) })
      await row(page, first.id).click()
      await connectButton(page).click()
      await eventually(() => setProxyCalls(native).length === 1, 'the start')
      const stops = stopCount(native)
      await row(page, portless.id).click()
      await expectToast(page, '设置代理失败')
      await eventually(() => stopCount(native) === stops + 1, 'the stop')
      assert.deepEqual(native.commands().slice(-2), ['tray_set_icon_default', 'stop_proxy'], name)
      assert.equal(setProxyCalls(native).length, 1, name)
      assert.equal(await connectButton(page).textContent(), '点击连接', name)
      assert.equal((await record(page, name, 'CurChangeIp')).isLianJie, false, name)
    }
  })

  it('a page left during its list\'s half-second wait asks for no list', async () => {
    const { page } = await openPage('jingtai')
    const lists = async () => (await pathsSent(page)).filter((path) => path === 'member/jingtai/list').length
    const before = await lists()
    await page.getByText('刷新/搜索').click()
    await page.locator('.menuEntry', { hasText: '设置' }).click()
    await page.waitForURL((url) => url.pathname === '/set')
    await page.clock.runFor(2000)
    assert.equal(await lists(), before)
  })

  it('a password still being sealed when the page is left is stored sealed, and the reopened page connects with it', async () => {
    const chosen = PAGES.jingtai.rows[3]
    const { page, native } = await openPage('jingtai')
    // The sealing waits until the test lets it go on, as a first sealing waits for its new key.
    await page.evaluate(() => {
      const encrypt = crypto.subtle.encrypt.bind(crypto.subtle)
      let go
      window.__sealing = new Promise((resolve) => (go = resolve))
      window.__sealingGo = go
      crypto.subtle.encrypt = async (...args) => {
        await window.__sealing
        return encrypt(...args)
      }
    })
    await row(page, chosen.id).click()
    assert.equal((await record(page, 'jingtai', 'CurChangeIp')).sealedPasswd, undefined)
    await page.locator('.menuEntry', { hasText: '设置' }).click()
    await page.waitForURL((url) => url.pathname === '/set')
    await page.evaluate(() => window.__sealingGo())
    await eventually(async () => (await record(page, 'jingtai', 'CurChangeIp')).sealedPasswd !== undefined, 'the sealed password')
    assert.equal((await record(page, 'jingtai', 'CurChangeIp')).ip, chosen.ip)

    await page.locator('.menuEntry', { hasText: '数据中心IP' }).click()
    await eventually(async () => (await page.locator('.currentIp').textContent()) === chosen.ip, 'the remembered row')
    await eventually(() => stopCount(native) === 2, 'the stop of the opening')
    await connectButton(page).click()
    await eventually(() => setProxyCalls(native).length === 1, 'the start')
    assert.equal(setProxyCalls(native)[0].passwd, chosen.passwd)
  })

  it('a reopened data-centre page whose password cannot be unsealed asks for the row again instead of connecting without it', async () => {
    const chosen = PAGES.jingtai.rows[2]
    const remembered = { ip: chosen.ip, prot: chosen.port_http, uname: chosen.uname, area: chosen.area, time: chosen.time_end, timeFormat: '00:00:00', isLianJie: false, start_time: 0 }
    const cases = [
      ['a sealed password whose key is gone', { ...remembered, sealedPasswd: { iv: 'AAAAAAAAAAAAAAAA', data: 'AAAAAAAAAAAAAAAAAAAAAAAA' } }],
      ['no sealed password', remembered],
    ]
    for (const [what, stored] of cases) {
      const { page, native } = await openPage('jingtai', { records: { jingtaiCurChangeIp: JSON.stringify(stored) } })
      await eventually(() => stopCount(native) === 1, 'the stop of the opening')
      assert.equal(await page.locator('.currentIp').textContent(), chosen.ip, what)
      await connectButton(page).click()
      await expectToast(page, '已保存的代理密码无法读取，请重新选择ip')
      await page.clock.runFor(2000)
      assert.deepEqual(setProxyCalls(native), [], what)
      assert.equal(await connectButton(page).textContent(), '点击连接', what)
      await dismissToasts(page)
      await row(page, chosen.id).click()
      await connectButton(page).click()
      await eventually(() => setProxyCalls(native).length === 1, 'the start')
      assert.equal(setProxyCalls(native)[0].passwd, chosen.passwd, what)
    }
  })

  it('a login expired on the province or the list request drops the token and reloads to the login page', async () => {
    for (const name of BOTH) {
      for (const path of ['provincelist', 'list']) {
        const { page, standin } = await openPage(name)
        await markDocument(page)
        standin.answer('/v5/' + PAGES[name].api + path, { code: 666, info: '登录已过期，请重新登录' })
        await page.locator('.bandwidthTag', { hasText: '5M' }).click()
        await page.clock.runFor(PAGES[name].listDelayMs)
        await waitForReloadAt(page, '/login')
        assert.equal((await storage(page)).token, undefined, `${name} ${path}`)
      }
    }
  })

  it('a note save failing in transport is shown by the request layer and keeps the prompt open with the text typed', async () => {
    const { page, standin } = await openPage('box')
    const target = PAGES.box.rows[1]
    await page.clock.runFor(1)
    await row(page, target.id).hover()
    await row(page, target.id).locator('.editIcon').click()
    const prompt = page.locator('.layui-layer', { has: page.locator('.layui-layer-btn') })
    await prompt.waitFor()
    standin.answer('/v5/member/box/msg/save', { status: 500 })
    await prompt.locator('input, textarea').fill('备用线路')
    await prompt.getByText('保存').click()
    await expectToast(page, '数据获取失败：Error: 连接服务器错误')
    await page.clock.runFor(3000)
    assert.equal(await prompt.isVisible(), true)
    assert.equal(await prompt.locator('input, textarea').inputValue(), '备用线路')
    assert.equal(await row(page, target.id).locator('.note').textContent(), target.msg)
  })
})
