// The dynamic-IP page in the real executable under Xvfb: log in against the stand-in service,
// connect in system mode through an extracted IP that is microsocks on loopback, reach a loopback
// server through the system proxy and the stand-in core, and disconnect. Screenshots of the page
// connected and not are kept as test artefacts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';

import { freePort, startXvfb } from '../support/harness.js';
import {
  START_TIMEOUT_MS, coresOf, getThrough, prepareWorkdir, since, sleep, startKorvaneAsOwnUser, systemProxy, until,
} from './shell_support.js';
import { LONG, click, dongtaiOpenedAfterLogin, logIn, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, ACCOUNT_AUTH } from '../support/standin/catalog.js';

// microsocks binds its outgoing connections here, so the target can tell them from direct ones.
const PROXY_EGRESS = '127.0.0.2';

function listen(server) {
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server.address().port)));
}

let xvfb;
let standin;
let socks;
let target;
let app;
const arrivals = [];

before(async () => {
  xvfb = await startXvfb();
  const socksPort = await freePort();
  socks = spawn('microsocks', ['-i', '127.0.0.1', '-p', String(socksPort), '-u', ACCOUNT_AUTH.uname, '-P', ACCOUNT_AUTH.passwd, '-b', PROXY_EGRESS], { stdio: 'ignore' });
  target = createServer((req, res) => {
    arrivals.push({ from: req.socket.remoteAddress, url: req.url });
    res.end('hello through the proxy');
  });
  const targetPort = await listen(target);
  target.url = `http://127.0.0.1:${targetPort}/through`;
  standin = await startStandinOnBuildPorts();
  standin.setRemoteProxy({ ip: '127.0.0.1', port: socksPort });
});

after(async () => {
  await app?.stop();
  await standin?.close();
  target?.close();
  socks?.kill();
  await xvfb?.stop();
});

const stored = (key) => app.evaluate(`JSON.parse(localStorage.getItem(${JSON.stringify(key)}) ?? 'null')`);

test('log in, connect in system mode through the extracted IP, reach a server through the system proxy, disconnect', async () => {
  app = await startKorvaneAsOwnUser({ display: xvfb.display, name: 'dongtai', cwd: prepareWorkdir('dongtai', { core: true }) });
  await app.waitForLine('文件检查完成', { timeout: START_TIMEOUT_MS });
  await app.waitFor(`location.pathname === '/login' && !!document.querySelector('.submitButton')`, LONG);
  await logIn(app, ACCOUNT);

  await app.waitFor(`location.pathname === '/dongtai' && window.innerWidth === 900 && window.innerHeight === 506`, LONG);
  await dongtaiOpenedAfterLogin(app);
  await app.waitFor(`document.querySelectorAll('.packages .row').length === 2 && document.fonts.ready.then(() => true)`, LONG);
  await app.screenshot('disconnected');

  await click(app, '.bottom .layui-btn-primary');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent === '点击断开'`, LONG);
  const proxy = await until(() => {
    const values = systemProxy(app.home);
    return values.ProxyEnable === 1 && values.ProxyServer;
  }, 'the system proxy', LONG.timeout);
  assert.match(proxy, /^127\.0\.0\.1:\d+$/);
  const extraction = standin.requests.find((entry) => entry.path === '/apis_get2.html');
  assert.ok(extraction, 'the IP was extracted with account authentication');

  const reply = await until(() => getThrough(proxy, target.url).catch(() => null), 'a reply through the system proxy', LONG.timeout);
  assert.deepEqual(reply, { status: 200, body: 'hello through the proxy' });
  assert.deepEqual(arrivals.at(-1), { from: PROXY_EGRESS, url: '/through' });
  await app.waitFor(`document.querySelector('.status').textContent.includes('当前ip : 127.0.0.1')`, LONG);
  await app.screenshot('connected');

  const kept = await app.evaluate(`JSON.stringify(Object.entries(localStorage))`);
  assert.ok(!kept.includes(ACCOUNT_AUTH.passwd), 'no proxy password in local storage');

  await click(app, '.yuanqiu');
  await until(() => systemProxy(app.home).ProxyEnable === 0, 'the cleared system proxy', LONG.timeout);
  await app.waitFor(`document.querySelector('.yuanqiu').textContent === '点击连接'`, LONG);
  assert.equal((await stored('dongtaiCurChangeIp')).isLianJie, false);
  await assert.rejects(getThrough(proxy, target.url), 'the core is gone with the connection');
});

test('the page origin keeps a non-extractable AES-GCM key in IndexedDB and seals with it', async () => {
  const probe = await app.evaluate(`(async () => {
    const settle = (req) => new Promise((ok, ko) => { req.onsuccess = () => ok(req.result); req.onerror = () => ko(req.error); });
    const opening = indexedDB.open('korvane-probe', 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore('keys');
    const db = await settle(opening);
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await settle(db.transaction('keys', 'readwrite').objectStore('keys').put(key, 'k'));
    const again = await settle(db.transaction('keys').objectStore('keys').get('k'));
    db.close();
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode('probe'));
    const opened = new TextDecoder().decode(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, again, sealed));
    return { secure: isSecureContext, extractable: again.extractable, opened };
  })()`);
  assert.deepEqual(probe, { secure: true, extractable: false, opened: 'probe' });
});

// What a page that went on after it was ended would do, and when: connect at once with the IP
// that its held extraction brings, and switch to a new one when its countdown of `ROUND_S`
// seconds has run out, a second later. Nothing marks in the program that a page has dropped a
// reply, so the check watches through that round and a margin for a loaded machine.
const ROUND_S = 1;
const MARGIN_MS = 3000;
const NEXT_ROUND_MS = (ROUND_S + 1) * 1000 + MARGIN_MS;
const EXTRACTION = '/apis_get2.html';
const requestsTo = (path) => standin.requests.filter((entry) => entry.path === path).length;
const repliesTo = (path) => standin.replied.filter((sent) => sent === path).length;

// Watches for `ms` that the computer stays off any proxy and that the page starts nothing more
// after the output line `from`: no connect printed, no stop when `stops` is false, the system
// proxy off, no core, and no further request to any of `paths` (path to the count seen).
async function nothingStartsFor(ms, { from, stops = true, paths = {} }) {
  const end = Date.now() + ms;
  for (;;) {
    const printed = since(app.stdout, from);
    assert.deepEqual(printed.filter((line) => line.startsWith('ip:')), [], 'a connect after the page was ended');
    if (!stops) assert.deepEqual(printed.filter((line) => line === '1.关闭服务器'), [], 'a stop after the page was left');
    assert.notEqual(systemProxy(app.home).ProxyEnable, 1, 'the system proxy is on');
    assert.deepEqual(coresOf(app.home), [], 'a core runs');
    for (const [path, seen] of Object.entries(paths)) assert.equal(requestsTo(path), seen, 'a request to ' + path);
    if (Date.now() > end) return;
    await sleep(100);
  }
}

// Policy "1" with an interval of `ROUND_S` seconds, chosen and typed as a person does.
async function switchEveryRound() {
  await click(app, '.policy .layui-form-radio');
  await click(app, '.intervalInput');
  await app.evaluate(`document.querySelector('.intervalInput').select()`);
  await (await app.page()).send('Input.insertText', { text: String(ROUND_S) });
  await app.waitFor(`(() => { const config = JSON.parse(localStorage.getItem('dongtaiConfig'));
    return config.type === '1' && String(config.interval) === '${ROUND_S}'; })()`, LONG);
}

// Clicks "连接" with the extraction's reply held, and waits until the request is at the stand-in.
async function connectHeldAtExtraction() {
  const seen = requestsTo(EXTRACTION);
  const release = standin.hold(EXTRACTION);
  await click(app, '.bottom .layui-btn-primary');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent === '点击断开'`, LONG);
  await until(() => requestsTo(EXTRACTION) > seen, 'the held extraction', LONG.timeout);
  return async () => {
    const sent = repliesTo(EXTRACTION);
    release();
    await until(() => repliesTo(EXTRACTION) > sent, 'the extraction reply', LONG.timeout);
  };
}

async function disconnectByRoundButton(from) {
  await click(app, '.yuanqiu');
  await app.waitFor(`document.querySelector('.yuanqiu').textContent === '点击连接'`, LONG);
  await until(() => since(app.stdout, from).includes('3.关闭服务器成功'), 'the stop', LONG.timeout);
}

async function openMenu(label, path) {
  const index = ['动态IP', '数据中心IP', '住宅IP', '充值', '设置'].indexOf(label) + 1;
  await click(app, `.menuEntry:nth-child(${index})`);
  await app.waitFor(`location.pathname === '${path}'`, LONG);
}

test('a disconnect while the extraction is held sticks: no proxy, no core, no switch at the next round', async () => {
  await app.waitFor(`location.pathname === '/dongtai' && document.querySelector('.yuanqiu').textContent === '点击连接'`, LONG);
  await switchEveryRound();
  const from = app.stdout.length;
  const releaseExtraction = await connectHeldAtExtraction();
  await disconnectByRoundButton(from);
  await releaseExtraction();
  await nothingStartsFor(NEXT_ROUND_MS, { from: app.stdout.length, paths: { [EXTRACTION]: requestsTo(EXTRACTION) } });
  assert.equal((await stored('dongtaiCurChangeIp')).isLianJie, false);
});

test('a page left while its extraction is held starts nothing more: no proxy, no core, no request', async () => {
  const from = app.stdout.length;
  const releaseExtraction = await connectHeldAtExtraction();
  await disconnectByRoundButton(from);
  await openMenu('设置', '/set');
  await releaseExtraction();
  await nothingStartsFor(NEXT_ROUND_MS, { from: app.stdout.length, paths: { [EXTRACTION]: requestsTo(EXTRACTION) } });
});

test('a page left while its opening waits for the account sends no stop and asks for nothing more', async () => {
  const ACCOUNT_PATH = '/v5/member/dongtai/getups';
  const seen = requestsTo(ACCOUNT_PATH);
  const sent = repliesTo(ACCOUNT_PATH);
  const release = standin.hold(ACCOUNT_PATH);
  await openMenu('动态IP', '/dongtai');
  await until(() => requestsTo(ACCOUNT_PATH) > seen, 'the held account request', LONG.timeout);
  await openMenu('设置', '/set');
  const from = app.stdout.length;
  const lists = requestsTo('/v5/member/dongtai/list');
  release();
  await until(() => repliesTo(ACCOUNT_PATH) > sent, 'the account reply', LONG.timeout);
  await nothingStartsFor(MARGIN_MS, { from, stops: false, paths: { '/v5/member/dongtai/list': lists } });
});

