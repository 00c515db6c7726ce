// The product as a customer meets it, in the real executable under Xvfb: the start with its hidden
// window, the login, the dynamic-IP page connected in each of its three modes and disconnected.
// Every step checks what the customer sees (texts, window size) and what the computer shows (the
// system-proxy store, the core process, a request through the proxy reaching a loopback server
// through the right upstream), and keeps a screenshot; a Markdown report of the walk with its
// screenshots is written beside them.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { connect as connectTcp, createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { freePort, startXvfb } from '../support/harness.js';
import {
  START_TIMEOUT_MS, assertNothingPrinted, chooseTrayItem, coresOf, getThrough, mainWindowVisible, prepareWorkdir,
  startKorvaneAsOwnUser, startTinyproxy, startTrayer, systemProxy, trayIconPixels, until,
} from './shell_support.js';
import { LONG, click, clickText, dongtaiOpenedAfterLogin, logIn, pick, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, ACCOUNT_AUTH } from '../support/standin/catalog.js';

const here = dirname(fileURLToPath(import.meta.url));
const ARTIFACTS = process.env.KORVANE_TEST_ARTIFACTS || resolve(here, '../../build/test-artifacts');
const REPORT = join(ARTIFACTS, 'walk-report.md');
const run = promisify(execFile);
// Long enough to see the window hidden before it is shown, also on a loaded machine.
const SHOW_DELAY_MS = 4000;
// Each upstream sends its outgoing connections from an address of its own, so that the loopback
// server can tell which one a request came through.
const SOCKS_EGRESS = '127.0.0.2';
const HTTP_EGRESS = '127.0.0.3';
// The bought IPs: two data-centre rows behind tinyproxy and two residential rows behind
// microsocks, each row its own upstream with its own credentials and outgoing address.
const DATA_CENTRE = [
  { id: 301, area: '广州', egress: '127.0.0.4', uname: 'dc3100', passwd: 'Dc-walk-7pQx' },
  { id: 302, area: '深圳', egress: '127.0.0.5', uname: 'dc3101', passwd: 'Dc-walk-Vk2m' },
];
const RESIDENTIAL = [
  { id: 501, area: '杭州', egress: '127.0.0.6', uname: 'rs3100', passwd: 'Rs-walk-Q8tz' },
  { id: 502, area: '温州', egress: '127.0.0.7', uname: 'rs3101', passwd: 'Rs-walk-3nWe' },
];

const listen = (server, port = 0) => new Promise((done, fail) => {
  server.once('error', fail);
  server.listen(port, '127.0.0.1', () => done(server.address().port));
});

// A port P of four digits whose neighbour 10000 + P is free: whitelist extraction hands out P, the
// direct mode then sets the system proxy to "1" followed by P.
async function directModePort() {
  for (;;) {
    const port = 2000 + Math.floor(Math.random() * 8000);
    const probe = createTcpServer();
    try {
      await listen(probe, 10000 + port);
      await new Promise((done) => probe.close(done));
      return port;
    } catch {
      // taken; draw again
    }
  }
}

// microsocks on loopback asking for the given login; it is ready once it takes connections.
async function startMicrosocks({ uname, passwd, egress }) {
  const port = await freePort();
  const child = spawn('microsocks', ['-i', '127.0.0.1', '-p', String(port), '-u', uname, '-P', passwd, '-b', egress],
    { stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', done));
  const upstream = {
    port,
    async stop() {
      child.kill('SIGKILL');
      await exited;
    },
  };
  upstreams.push(upstream);
  await until(() => new Promise((done) => {
    const probe = connectTcp(port, '127.0.0.1', () => { probe.destroy(); done(true); });
    probe.once('error', () => done(false));
  }), 'microsocks');
  return upstream;
}

let xvfb;
let trayer;
let trayImages;
let standardIcon;
let standin;
let socks;
let tinyproxy;
let target;
let app;
const upstreams = [];
const arrivals = [];
const steps = [];

// One step of the report: its title, what was checked and the screenshot of the screen.
// Dialogs and toasts fade in: the picture is taken once their animations have ended.
async function record(title, checks) {
  await app.waitFor(`Promise.all(document.getAnimations()
    .filter((animation) => animation.effect?.getTiming().iterations !== Infinity)
    .map((animation) => animation.finished)).then(() => true)`, LONG);
  const shot = await app.screenshot(title.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, ''));
  steps.push({ title, checks, shot: basename(shot) });
}

// The same for a step without a window: the whole screen.
async function recordScreen(title, checks) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const shot = `walk-screen-${steps.length + 1}.png`;
  await run('import', ['-display', xvfb.display, '-window', 'root', join(ARTIFACTS, shot)]);
  steps.push({ title, checks, shot });
}

function writeReport() {
  mkdirSync(ARTIFACTS, { recursive: true });
  const lines = ['# The walk through korvane', ''];
  for (const [index, { title, checks, shot }] of steps.entries()) {
    lines.push(`## ${index + 1}. ${title}`, '', ...checks.map((check) => `- ${check}`), '', `![${title}](${shot})`, '');
  }
  writeFileSync(REPORT, lines.join('\n'));
  console.log(`the walk's report: ${REPORT}`);
}

before(async () => {
  xvfb = await startXvfb();
  trayer = startTrayer(xvfb.display);
  // The in-use icon where the program looks for it; the folder is open to the program's own user.
  trayImages = mkdtempSync(join(tmpdir(), 'korvane-walk-tray-'));
  mkdirSync(join(trayImages, 'icons'));
  copyFileSync(resolve(here, '../../icons/tray-use.ico'), join(trayImages, 'icons/tray-use.ico'));
  for (const path of [trayImages, join(trayImages, 'icons')]) chmodSync(path, 0o755);
  chmodSync(join(trayImages, 'icons/tray-use.ico'), 0o644);
  target = createServer((req, res) => {
    arrivals.push({ from: req.socket.remoteAddress, url: req.url });
    res.end('hello through the proxy');
  });
  target.url = `http://127.0.0.1:${await listen(target)}/walk`;
  socks = await startMicrosocks({ ...ACCOUNT_AUTH, egress: SOCKS_EGRESS });
  const directPort = await directModePort();
  tinyproxy = await startTinyproxy({ port: 10000 + directPort, bind: HTTP_EGRESS });
  tinyproxy.extracted = directPort;
  for (const row of DATA_CENTRE) {
    row.proxy = await startTinyproxy({ user: row.uname, password: row.passwd, bind: row.egress });
    upstreams.push(row.proxy);
  }
  for (const row of RESIDENTIAL) row.proxy = await startMicrosocks(row);
  standin = await startStandinOnBuildPorts();
});

after(async () => {
  writeReport();
  if (app) writeFileSync(join(ARTIFACTS, 'walk-output.log'), [...app.stdout, '--- standard error', ...app.stderr].join('\n'));
  await app?.stop();
  await standin?.close();
  await tinyproxy?.stop();
  for (const upstream of upstreams) await upstream.stop();
  target?.close();
  trayer?.kill();
  rmSync(trayImages, { recursive: true, force: true });
  await xvfb?.stop();
});

// The user name joins the welcome once the account's own request has answered, after the page shows.
const welcomeShown = () => app.waitFor(`document.querySelector('.welcome')?.textContent.trim() === '欢迎您！138****8000'`, LONG);
const text = (selector) => app.evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent.trim()`);
const stored = (key) => app.evaluate(`JSON.parse(localStorage.getItem(${JSON.stringify(key)}) ?? 'null')`);

// The core's configuration in the home: its local port and whether it runs a virtual network card.
function coreConfig() {
  const yaml = readFileSync(join(app.home, '.kvn/config.yaml'), 'utf8');
  return { mixedPort: Number(/^mixed-port: *(\d+)/m.exec(yaml)[1]), tun: /^tun:\n(?: +.*\n)*? +enable: *true/m.test(yaml) };
}

// A GET of the loopback server through `proxy`, and the address it arrived from.
async function reachThrough(proxy) {
  const reply = await until(() => getThrough(proxy, target.url).then((r) => r.status === 200 && r, () => null),
    `a reply through ${proxy}`, LONG.timeout);
  assert.deepEqual(reply, { status: 200, body: 'hello through the proxy' });
  return arrivals.at(-1).from;
}

const iconPixels = () => trayIconPixels(xvfb.display, app);
// The tray shows the in-use icon while connected and the standard one otherwise.
const trayShows = (inUse) => until(async () => ((await iconPixels()) !== standardIcon) === inUse,
  `the ${inUse ? 'in-use' : 'standard'} tray icon`, LONG.timeout);

async function connect() {
  await click(app, '.yuanqiu');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent.trim() === '点击断开'`, LONG);
  await app.waitFor(`document.querySelector('.status').textContent.includes('当前ip : 127.0.0.1')`, LONG);
  await trayShows(true);
}

async function disconnect(mode) {
  await click(app, '.yuanqiu');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent.trim() === '点击连接'`, LONG);
  await until(() => systemProxy(app.home).ProxyEnable === 0 && coresOf(app.home).length === 0, 'the disconnect', LONG.timeout);
  assert.equal(systemProxy(app.home).ProxyServer, undefined);
  assert.equal((await stored('dongtaiCurChangeIp')).isLianJie, false);
  await trayShows(false);
  await record(`Dynamic IP, ${mode}: disconnected`, [
    'the round button reads "点击连接"', 'the tray shows its standard icon again',
    'the system proxy is off (ProxyEnable 0, no ProxyServer)', 'no core runs',
  ]);
}

test('start, log in, connect the dynamic IP in system, virtual-network-card and direct mode, disconnect each', async () => {
  app = await startKorvaneAsOwnUser({
    display: xvfb.display, name: 'walk', cwd: prepareWorkdir('walk', { core: true }), showDelayMs: SHOW_DELAY_MS,
    env: { KORVANE_TEST_TRAY_IMAGE_DIR: trayImages },
  });

  // Start: the window stays hidden until the delayed show.
  await app.waitForLine('代理服务器启动任务已创建', { timeout: START_TIMEOUT_MS });
  assert.equal(await mainWindowVisible(app, xvfb.display), false, 'the window is hidden at first');
  assert.ok(!app.stdout.includes('所有内容加载完成，显示窗口'));
  await app.waitForLine('所有内容加载完成，显示窗口', { timeout: START_TIMEOUT_MS });
  await until(() => mainWindowVisible(app, xvfb.display), 'the shown window', LONG.timeout);
  standardIcon = await iconPixels();

  // Login.
  await app.waitFor(`location.pathname === '/login' && window.innerWidth === 414 && window.innerHeight === 660`, LONG);
  await app.waitFor(`document.fonts.ready.then(() => !!document.querySelector('.submitButton'))`, LONG);
  await record('Start: the login page', [
    'the window is hidden until the delayed show, then shown', 'the tray icon is in the tray', 'the login page at 414 × 660',
  ]);
  await logIn(app, ACCOUNT);
  await app.waitFor(`location.pathname === '/dongtai' && window.innerWidth === 900 && window.innerHeight === 506`, LONG);
  await dongtaiOpenedAfterLogin(app);
  await app.waitFor(`document.querySelectorAll('.packages .row').length === 2 && document.fonts.ready.then(() => true)`, LONG);
  await welcomeShown();
  assert.equal(systemProxy(app.home).ProxyEnable ?? 0, 0);
  await record('Login: the dynamic-IP page', [
    'the main layout at 900 × 506 on "动态IP"', 'the welcome reads "欢迎您！138****8000"', 'the packages are listed',
    'the system proxy is off',
  ]);

  // System mode with the proxy account: the core runs, the system proxy leads to it, and a
  // request leaves through microsocks.
  standin.setRemoteProxy({ ip: '127.0.0.1', port: socks.port });
  await connect();
  const proxy = await until(() => {
    const values = systemProxy(app.home);
    return values.ProxyEnable === 1 && values.ProxyServer;
  }, 'the system proxy', LONG.timeout);
  assert.equal(proxy, `127.0.0.1:${coreConfig().mixedPort}`);
  // The system proxy is set as soon as the core's process starts, which may not yet run the core's
  // file; once a request has gone through, it does.
  assert.equal(await reachThrough(proxy), SOCKS_EGRESS);
  assert.equal(coresOf(app.home).length, 1);
  await record('Dynamic IP, system mode: connected', [
    'the round button reads "点击断开", the status "当前ip : 127.0.0.1"', 'the tray shows the in-use icon',
    `the system proxy is on at the core's port (${proxy})`, 'one core runs',
    'a request through the system proxy reaches the loopback server from microsocks',
  ]);
  await disconnect('system mode');

  // Virtual network card: the core runs with its card on, the system proxy stays off; the core's
  // own port still leads out through microsocks.
  await pick(app, '代理模式', '虚拟网卡');
  await app.waitFor(`JSON.parse(localStorage.getItem('dongtaiConfig')).dialType === 3`, LONG);
  await connect();
  await until(() => coresOf(app.home).length === 1, 'the core', LONG.timeout);
  const tunConfig = coreConfig();
  assert.equal(tunConfig.tun, true);
  assert.equal(systemProxy(app.home).ProxyEnable ?? 0, 0);
  assert.equal(systemProxy(app.home).ProxyServer, undefined);
  assert.equal(await reachThrough(`127.0.0.1:${tunConfig.mixedPort}`), SOCKS_EGRESS);
  await record('Dynamic IP, virtual network card: connected', [
    'the round button reads "点击断开"', 'one core runs with its virtual network card enabled', 'the system proxy is off',
    "a request through the core's port reaches the loopback server from microsocks",
  ]);
  await disconnect('virtual network card');

  // Direct mode needs the whitelist: the system proxy is the extracted IP itself, no core runs,
  // and a request leaves through tinyproxy.
  standin.setRemoteProxy({ ip: '127.0.0.1', port: tinyproxy.extracted });
  await pick(app, '认证类型', '白名单');
  await app.waitFor(`JSON.parse(localStorage.getItem('dongtaiConfig')).authType === 0`, LONG);
  await pick(app, '代理模式', '代理直连');
  await app.waitFor(`JSON.parse(localStorage.getItem('dongtaiConfig')).dialType === 2`, LONG);
  const extractions = standin.requests.filter((entry) => entry.path === '/apis_get.html').length;
  await connect();
  const direct = await until(() => {
    const values = systemProxy(app.home);
    return values.ProxyEnable === 1 && values.ProxyServer;
  }, 'the system proxy', LONG.timeout);
  assert.equal(direct, `127.0.0.1:${tinyproxy.port}`);
  assert.equal(standin.requests.filter((entry) => entry.path === '/apis_get.html').length, extractions + 1,
    'the IP was extracted for the whitelist');
  assert.equal(coresOf(app.home).length, 0);
  assert.equal(await reachThrough(direct), HTTP_EGRESS);
  await record('Dynamic IP, direct mode: connected', [
    'the round button reads "点击断开"', `the system proxy is the extracted IP itself (${direct})`, 'no core runs',
    'a request through the system proxy reaches the loopback server from tinyproxy',
  ]);
  await disconnect('direct mode');

  assertNothingPrinted(app, [ACCOUNT_AUTH.passwd, ACCOUNT.password]);
});

const staticRow = (row, portField) => ({
  id: row.id, area: row.area, pname: '广东', msg: '', daikuan: '10', ip: '127.0.0.1', time_end: '2027-06-01 12:00:00',
  [portField]: String(row.proxy.port), uname: row.uname, passwd: row.passwd,
});

const openMenuPage = (label) => click(app, `.menuEntry:nth-child(${['动态IP', '数据中心IP', '住宅IP'].indexOf(label) + 1})`);

async function openMenu(label, name) {
  await openMenuPage(label);
  await app.waitFor(`location.pathname === '/${name}' && document.querySelectorAll('.staticIp .row').length === 2`, LONG);
}

// Connects the page through its first row, then chooses the second: the connection follows at once.
async function connectAndFollow(page, rows, kind) {
  const chooseRow = (index) => click(app, `.staticIp .row:nth-child(${index + 1})`);
  await chooseRow(0);
  await click(app, '.yuanqiu');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent.trim() === '点击断开'`, LONG);
  const proxy = await until(() => {
    const values = systemProxy(app.home);
    return values.ProxyEnable === 1 && values.ProxyServer;
  }, 'the system proxy', LONG.timeout);
  assert.equal(proxy, `127.0.0.1:${coreConfig().mixedPort}`);
  assert.equal(await reachThrough(proxy), rows[0].egress);
  assert.equal(coresOf(app.home).length, 1);
  await trayShows(true);
  await record(`${kind}: connected on the first row`, [
    'the round button reads "点击断开"', `the system proxy is on at the core's port (${proxy})`, 'one core runs',
    `a request through the system proxy reaches the loopback server through the first row's upstream (${rows[0].egress})`,
  ]);

  await chooseRow(1);
  await app.waitFor(`document.querySelector('.currentArea')?.textContent === ${JSON.stringify(rows[1].area)}`, LONG);
  await until(async () => (await reachThrough(proxy)) === rows[1].egress, 'the connection through the second row', LONG.timeout);
  assert.equal(await text('.yuanqiu'), '点击断开');
  assert.equal(systemProxy(app.home).ProxyServer, proxy);
  await until(() => coresOf(app.home).length === 1, 'one core', LONG.timeout);
  await record(`${kind}: reconnected on the second row`, [
    'choosing the second row while connected reconnects at once (automatic reconnection)',
    `a request through the system proxy now leaves through the second row's upstream (${rows[1].egress})`,
    'still one core, the system proxy unchanged',
  ]);

  await click(app, '.yuanqiu');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent.trim() === '点击连接'`, LONG);
  await until(() => systemProxy(app.home).ProxyEnable === 0 && coresOf(app.home).length === 0, 'the disconnect', LONG.timeout);
  assert.equal((await stored(`${page}CurChangeIp`)).isLianJie, false);
  await trayShows(false);
}

test('a data-centre and a residential connect, each following the choice of another row', async () => {
  standin.answer('/v5/member/jingtai/list', { data: { total: 2, current_page: 1, last_page: 1, data: DATA_CENTRE.map((row) => staticRow(row, 'port_http')) } });
  standin.answer('/v5/member/box/list', { data: { total: 2, current_page: 1, last_page: 1, data: RESIDENTIAL.map((row) => staticRow(row, 'port_ss5')) } });
  await openMenu('数据中心IP', 'jingtai');
  await connectAndFollow('jingtai', DATA_CENTRE, 'Data-centre IP');
  await openMenu('住宅IP', 'box');
  await connectAndFollow('box', RESIDENTIAL, 'Residential IP');
  assertNothingPrinted(app, [...DATA_CENTRE, ...RESIDENTIAL].map((row) => row.passwd));
});

// Toasts last a second: a recorder in the page keeps their texts in the session's storage, which
// outlives the reloads of logging in and switching account.
const recordToasts = () => app.evaluate(`(() => {
  sessionStorage.setItem('walkToasts', '[]');
  new MutationObserver(() => {
    const seen = JSON.parse(sessionStorage.getItem('walkToasts'));
    for (const toast of document.querySelectorAll('.layui-layer-msg')) {
      const text = toast.textContent.trim();
      if (text && !toast.dataset.walkSeen) { toast.dataset.walkSeen = '1'; seen.push(text); window.walkToast?.(text); }
    }
    sessionStorage.setItem('walkToasts', JSON.stringify(seen));
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
})()`);
const toastsSeen = () => app.evaluate(`JSON.parse(sessionStorage.getItem('walkToasts') ?? '[]')`);

// The farewell shows while the program ends, and its page goes with it: the recorder also hands
// each toast to the test through a binding of the debugging connection, as it appears.
async function hearToasts() {
  const heard = [];
  const session = await app.page();
  session.socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.method === 'Runtime.bindingCalled' && message.params.name === 'walkToast') heard.push(message.params.payload);
  });
  await session.send('Runtime.enable');
  await session.send('Runtime.addBinding', { name: 'walkToast' });
  return heard;
}

// The dialog that the tray's quit item opens: its title, text and buttons.
const quitDialog = () => app.evaluate(`(() => {
  const dialog = [...document.querySelectorAll('.layui-layer')].find((layer) => layer.querySelector('.layui-layer-btn'));
  return dialog && {
    title: dialog.querySelector('.layui-layer-title')?.textContent.trim(),
    text: dialog.querySelector('.layui-layer-content')?.textContent.trim(),
    buttons: [...dialog.querySelectorAll('.layui-layer-btn a')].map((button) => button.textContent.trim()),
  };
})()`);

async function connectFirstResidentialRow() {
  await click(app, '.staticIp .row:nth-child(1)');
  await click(app, '.yuanqiu');
  await until(() => systemProxy(app.home).ProxyEnable === 1 && coresOf(app.home).length === 1, 'the connection', LONG.timeout);
  await trayShows(true);
}

async function chooseQuitInTray() {
  await chooseTrayItem(xvfb.display, app, 3);
  const dialog = await until(quitDialog, 'the quit dialog', LONG.timeout);
  assert.deepEqual(dialog, { title: '系统提示', text: '确定要退出岚舟代理', buttons: ['切换账号', '确定', '取消'] });
}

test('the tray quit item asks first; switching account while connected disconnects and keeps the page', async () => {
  await connectFirstResidentialRow();
  await chooseQuitInTray();
  await record('Tray quit: the dialog', [
    'choosing "退出" in the tray menu opens "系统提示" with "确定要退出岚舟代理"', 'buttons "切换账号", "确定", "取消"',
  ]);
  await clickText(app, '.layui-layer-btn a', '取消');
  await until(async () => !(await quitDialog()), 'the closed dialog', LONG.timeout);
  assert.equal(systemProxy(app.home).ProxyEnable, 1, 'cancelling leaves the connection up');
  assert.equal(await text('.yuanqiu'), '点击断开');

  await chooseQuitInTray();
  await recordToasts();
  await clickText(app, '.layui-layer-btn a', '切换账号');
  await app.waitFor(`location.pathname === '/login' && window.innerWidth === 414 && window.innerHeight === 660 && !!document.querySelector('.submitButton')`, LONG);
  assert.ok((await toastsSeen()).includes('已断开连接'));
  assert.equal(systemProxy(app.home).ProxyEnable, 0);
  assert.equal(coresOf(app.home).length, 0);
  await trayShows(false);
  assert.equal(await app.evaluate(`localStorage.getItem('token')`), null);
  assert.equal(await app.evaluate(`localStorage.getItem('activeIndex')`), 'box');
  await record('Switch account: back on the login page', [
    '"切换账号" while connected shows "已断开连接"', 'the system proxy is off, no core runs, the standard tray icon',
    'the login page at 414 × 660, the token gone, the last IP page kept',
  ]);

  await logIn(app, ACCOUNT);
  await app.waitFor(`location.pathname === '/box' && window.innerWidth === 900 && document.querySelectorAll('.staticIp .row').length === 2`, LONG);
  await record('Logged in again: the residential page', ['the layout opens on the last IP page, "住宅IP"']);
});

test('exit through the tray disconnects before the window closes; a restart keeps the login; a second start; an expired login', async () => {
  await connectFirstResidentialRow();
  await chooseQuitInTray();
  const heard = await hearToasts();
  await recordToasts();
  const from = app.stdout.length;
  await clickText(app, '.layui-layer-btn a', '确定');
  await until(async () => heard.includes('再见,期待再次与您相遇'), 'the farewell', LONG.timeout).catch((error) => {
    error.message += ` (toasts heard: ${JSON.stringify(heard)}; last output: ${[...app.stdout, ...app.stderr].slice(-6).join(' | ')})`;
    throw error;
  });
  const { code } = await app.exited;
  assert.equal(code, 0);
  const lines = app.stdout.slice(from);
  assert.ok(lines.includes('3.关闭服务器成功'), `the stop ran to its end before the process ended:\n${lines.join('\n')}`);
  assert.equal(systemProxy(app.home).ProxyEnable, 0);
  assert.equal(systemProxy(app.home).ProxyServer, undefined);
  assert.equal(coresOf(app.home).length, 0);
  await recordScreen('Exit: the process has ended', [
    '"确定" in the quit dialog shows "再见,期待再次与您相遇"', 'the stop runs to its end ("3.关闭服务器成功") before the window closes',
    'the process ends with exit code 0', 'the system proxy is cleared and no core runs', 'the screen shows no window',
  ]);

  const home = app.home;
  await app.stop({ keepHome: true });
  app = await startKorvaneAsOwnUser({
    display: xvfb.display, name: 'walk-again', home, cwd: prepareWorkdir('walk-again', { core: true }),
    env: { KORVANE_TEST_TRAY_IMAGE_DIR: trayImages },
  });
  await app.waitFor(`location.pathname === '/box' && window.innerWidth === 900 && window.innerHeight === 506 && document.querySelectorAll('.staticIp .row').length === 2`, LONG);
  await welcomeShown();
  assert.equal(await text('.yuanqiu'), '点击连接');
  await record('Restart: still logged in', [
    'a new start in the same home opens the main layout at 900 × 506 without a login', 'on the last IP page, not connected',
  ]);

  await chooseTrayItem(xvfb.display, app, 2);
  await until(async () => !(await mainWindowVisible(app, xvfb.display)), 'the hidden window', LONG.timeout);
  const second = await app.startAgain();
  assert.equal(second.code, 0);
  assert.ok(!second.stdout.includes('应用启动中...'), 'the second start does not start up');
  await app.waitForLine('App instance already running');
  await until(() => mainWindowVisible(app, xvfb.display), 'the window brought forward', LONG.timeout);
  await record('Second start: the running window comes forward', [
    'the window hidden through the tray\'s "隐藏" comes back', 'the second start ends with exit code 0 and starts nothing',
  ]);

  standin.answer('/v5/member/dongtai/list', { code: 666, info: '登录已过期，请重新登录' });
  await openMenuPage('动态IP');
  await app.waitFor(`location.pathname === '/login' && window.innerWidth === 414 && window.innerHeight === 660 && !!document.querySelector('.submitButton')`, LONG);
  assert.equal(await app.evaluate(`localStorage.getItem('token')`), null);
  await record('Expired login: the login page', [
    'a reply with code 666 drops the token and returns to the login page at 414 × 660',
  ]);
});
