// The data-centre and residential IP pages are one family: the same lists, filters, notes and
// connection, with what differs between them in one table. The connection itself (the
// `<page>CurChangeIp` record, `ProxyService`, the elapsed count) is the IP pages' shared one.
import { onMounted, reactive, ref, watch } from 'vue'
import { layer } from '@layui/layer-vue'
import { ApiClient } from '../req.js'
import * as jingtaiApi from '../api/jingtai.js'
import * as boxApi from '../api/box.js'
import { codeNotZero } from '../api/codes.js'
import { sitePage } from '../api/site.js'
import { toolbox } from '../tools.js'
import { toastPlain } from '../toast.js'
import { readPageConfig, writePageConfig } from '../storage/pageConfig.js'
import { useProxyConnection } from './useProxyConnection.js'
import { pause, useTasks } from './useAttempt.js'
/** @import { BoxProvince, IpListPage, IpRow, JingtaiProvince } from '../api/replies.js' */
/** @import { StaticIpConfig } from '../storage/pageConfig.js' */

const PAGE_SIZE = 15

// The bandwidth tags as shown, keyed by the bandwidth as text.
export const BANDWIDTH_TAGS = {
  5: { label: '5M', type: 'primary' },
  10: { label: '10M', type: 'normal' },
  20: { label: '20M', type: 'danger' },
}

export const STATIC_IP_PAGES = {
  jingtai: {
    api: jingtaiApi,
    province: { key: 'pid', all: 0, of: (entry) => entry.id, label: (entry) => entry.title + '(' + entry.count + ')' },
    // The filter's values and the code `t` sent for each; the first is "no filter".
    bandwidths: new Map([[0, ''], [5, '0'], [10, '2'], [20, '8']]),
    // A burst of keystrokes costs one request.
    listDelayMs: 500,
    searchOnInput: true,
    placeholder: '搜ip|节点|到期时间|备注',
    nodeText: (row) => row.area,
    secondText: (row) => row.ip,
    portField: 'port_http',
    proxyType: 'http',
    elapsedFromResolve: false,
    forgetsRowOnDisconnect: false,
    renewalPage: 'member/staticip.html',
    purchasePage: 'staticip.html',
    nodeWidth: 150,
  },
  box: {
    api: boxApi,
    province: { key: 'pname', all: '', of: (entry) => entry.pname, label: (entry) => entry.pname + '(' + entry.count + ')' },
    bandwidths: new Map([['', ''], ['5', '5'], ['10', '10'], ['20', '20']]),
    listDelayMs: 0,
    searchOnInput: false,
    placeholder: '搜节点|省份|ip账号|备注',
    nodeText: (row) => (row.area === '市辖区' ? row.pname : row.area),
    secondText: (row) => row.uname,
    portField: 'port_ss5',
    proxyType: 'socks5',
    elapsedFromResolve: true,
    forgetsRowOnDisconnect: true,
    renewalPage: 'member/house.html',
    purchasePage: 'product/box.html',
    nodeWidth: 140,
  },
}

const NO_CONNECTION = {
  ip: '-.-.-.-',
  prot: '',
  uname: '',
  passwd: '',
  area: '-----',
  time: '',
  timeFormat: '--:--:--',
  isLianJie: false,
  start_time: 0,
}

const unixSeconds = () => Math.floor(Date.now() / 1000)

export function useStaticIpPage(page) {
  const kind = STATIC_IP_PAGES[page]
  const provinceKey = kind.province.key
  const [noBandwidth] = kind.bandwidths.keys()
  const client = new ApiClient('static')

  const defaults = { autoLianjie: true, dialType: 1, [provinceKey]: kind.province.all, bandwidth: noBandwidth, id: 0 }
  /** @type {StaticIpConfig} */
  const settings = reactive({ ...defaults, ...readPageConfig(page) })
  watch(settings, () => writePageConfig(page, settings), { deep: true, flush: 'sync' })

  const { connection, restore, reset, connect, startProxy, stopProxy, startTimer, stopTimer } = useProxyConnection(page, NO_CONNECTION)
  // What the page waits for beside its connect ends with it.
  const tasks = useTasks()
  // The remembered row's password could not be had back at the opening: connecting to it would
  // send an empty password, so the customer is asked to choose the row again.
  let passwordLost = false
  // The residential count begins once a fresh start has resolved; a reconnection by row choice
  // made before that ends the fresh start and takes the beginning over.
  let countOwed = false

  const ipQuery = reactive({ page: 1, limit: PAGE_SIZE, keyword: '', t: '', [provinceKey]: kind.province.all })
  const pager = reactive({ current: 1, limit: PAGE_SIZE, total: 0, lastPage: 1 })
  const provinces = ref(/** @type {(JingtaiProvince|BoxProvince)[]} */ ([]))
  const provinceTotal = ref(0)
  const rows = ref(/** @type {IpRow[]} */ ([]))
  const busy = ref(false)

  async function loadProvinces() {
    let reply
    try {
      reply = await kind.api.provincelist(client, ipQuery.t)
    } catch {
      return
    }
    if (reply === false) return
    provinces.value = Array.isArray(reply?.data) ? reply.data : []
    provinceTotal.value = provinces.value.reduce((sum, entry) => sum + (Number(entry.count) || 0), 0)
  }

  // One load at a time: a call while one is under way is dropped.
  function loadIpList() {
    if (busy.value) return
    busy.value = true
    tasks.run(listing)
  }

  function* listing() {
    try {
      if (kind.listDelayMs > 0) yield pause(kind.listDelayMs)
      rows.value = []
      ipQuery[provinceKey] = settings[provinceKey]
      const reply = yield kind.api.list(client, { ...ipQuery })
      /** @type {IpListPage|null} */
      const data = codeNotZero(reply) ? reply.data : null
      if (data !== null && typeof data === 'object') {
        pager.total = data.total
        pager.current = data.current_page
        pager.lastPage = data.last_page
        rows.value = Array.isArray(data.data) ? data.data : []
      }
    } catch {
      // The request layer has shown its toast; the rows stay empty.
    } finally {
      busy.value = false
    }
  }

  function changePage({ current }) {
    ipQuery.page = current
    loadIpList()
  }

  function chooseProvince(value) {
    settings[provinceKey] = value
    loadIpList()
  }

  // The chosen tag clicked again clears the filter.
  function setBandwidth(value, force = false) {
    settings.bandwidth = force || value !== settings.bandwidth ? value : noBandwidth
    ipQuery.page = 1
    ipQuery.t = kind.bandwidths.get(settings.bandwidth) ?? ''
    loadProvinces()
    loadIpList()
  }

  function searchOnInput() {
    if (kind.searchOnInput) loadIpList()
  }

  function selectIp(row) {
    settings.id = row.id
    passwordLost = false
    Object.assign(connection, {
      ip: row.ip,
      area: row.area,
      time: row.time_end,
      // `set_proxy` takes the port only as a text.
      prot: String(row[kind.portField] ?? ''),
      uname: row.uname,
      passwd: row.passwd,
    })
    if (settings.autoLianjie && connection.isLianJie) connectProxy(false)
  }

  // A fresh connection starts the elapsed count; a reconnection by row choice keeps it going.
  function connectProxy(fresh = true) {
    if (connection.ip === '' || connection.ip === NO_CONNECTION.ip) {
      toastPlain('请先选择ip')
      return
    }
    if (passwordLost) {
      toastPlain('已保存的代理密码无法读取，请重新选择ip')
      return
    }
    connect((signal) => connecting(fresh, signal))
  }

  function* connecting(fresh, signal) {
    connection.isLianJie = true
    if (fresh) countOwed = kind.elapsedFromResolve
    const { dialType } = settings
    const started = startProxy(dialType, connection.ip, connection.prot, connection.uname, connection.passwd, kind.proxyType, signal)
    if (fresh && !kind.elapsedFromResolve) beginElapsedCount()
    const outcome = yield started
    if (outcome === false) {
      // A reconnection leaves the previous row's proxy up unless it is stopped too.
      toastPlain('设置代理失败')
      connection.isLianJie = false
      stopTimer()
      stopProxy()
    } else if (outcome === true && countOwed) {
      beginElapsedCount()
    }
  }

  function beginElapsedCount() {
    countOwed = false
    connection.start_time = unixSeconds()
    startTimer()
  }

  function disconnectProxy() {
    countOwed = false
    stopTimer()
    connection.isLianJie = false
    connection.timeFormat = '00:00:00'
    stopProxy()
    if (kind.forgetsRowOnDisconnect) reset()
  }

  function editNote(row) {
    layer.prompt({
      title: '编辑备注 ' + row.area + ' #' + (10000 + row.id),
      value: row.msg,
      btn: [{ text: '保存', callback: (prompt, text) => saveNote(row, text, prompt) }],
    })
  }

  function saveNote(row, text, prompt) {
    tasks.run(() => savingNote(row, text, prompt))
  }

  // With code 0 or a failed request the prompt stays open with the text typed.
  function* savingNote(row, text, prompt) {
    let reply
    try {
      reply = yield kind.api.saveMsg(client, row.id, text)
    } catch {
      return
    }
    if (!codeNotZero(reply)) return
    row.msg = text
    toastPlain('保存成功')
    layer.close(prompt)
  }

  const openRenewalPage = () => toolbox._url(sitePage(kind.renewalPage))
  const openPurchasePage = () => toolbox._url(sitePage(kind.purchasePage))

  // Nothing here is awaited by the opening: the lists and the stop go out side by side. A page
  // always opens disconnected, whatever the stored record said. The unsealing of the stored
  // password is waited for as a connect attempt, which a connect made meanwhile ends.
  function* opening() {
    passwordLost = yield* restore()
    disconnectProxy()
  }

  onMounted(() => {
    setBandwidth(settings.bandwidth, true)
    connect(opening)
  })

  return {
    kind,
    settings,
    connection,
    ipQuery,
    pager,
    provinces,
    provinceTotal,
    rows,
    busy,
    loadIpList,
    changePage,
    chooseProvince,
    setBandwidth,
    searchOnInput,
    selectIp,
    connectProxy,
    disconnectProxy,
    editNote,
    openRenewalPage,
    openPurchasePage,
  }
}
