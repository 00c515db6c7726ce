// The data-centre and residential IP pages in the real executable under Xvfb: a person logs in,
// connects in system mode through a data-centre row whose proxy is Debian's tinyproxy with Basic
// authorisation, reaches a loopback server through the system proxy, and disconnects; the
// residential page connects and disconnects too. Screenshots of both pages, connected and not,
// are kept as test artefacts.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import {
  START_TIMEOUT_MS, assertNothingPrinted, coresOf, getThrough, prepareWorkdir, startKorvaneAsOwnUser, startTinyproxy, systemProxy,
  until,
} from './shell_support.js';
import { LONG, click, logIn, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT } from '../support/standin/catalog.js';

const ROW_USER = 'dc3100';
const ROW_PASSWORD = 'Dc-e2e-7pQx';
const GREETING = 'hello through the data-centre IP';

// The loopback "internet" behind the proxy: one greeting for every request.
async function startInternet() {
  const server = http.createServer((request, response) => response.end(GREETING));
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { port: server.address().port, close: () => new Promise((done) => server.close(done)) };
}

let xvfb;
let standin;
let tinyproxy;
let internet;
let app;
before(async () => {
  xvfb = await startXvfb();
  standin = await startStandinOnBuildPorts();
  tinyproxy = await startTinyproxy({ user: ROW_USER, password: ROW_PASSWORD });
  internet = await startInternet();
});
after(async () => {
  await app?.stop();
  await internet?.close();
  await tinyproxy?.stop();
  await standin?.close();
  await xvfb?.stop();
});

const onPage = (name) => `location.pathname === '/${name}' && !!document.querySelector('.staticIp .row')`;
const text = (selector) => `document.querySelector(${JSON.stringify(selector)})?.textContent`;
const printed = (line) => app.waitForLine(line, { timeout: START_TIMEOUT_MS });

async function openMenu(label, name) {
  const index = ['动态IP', '数据中心IP', '住宅IP'].indexOf(label) + 1;
  await click(app, `.menuEntry:nth-child(${index})`);
  await app.waitFor(onPage(name), LONG);
}

test('a data-centre row connects the computer through its HTTP proxy; both pages connect and disconnect', async () => {
  const row = {
    id: 301, area: '广州', pname: '广东', msg: '', daikuan: '10', ip: '127.0.0.1', time_end: '2027-06-01 12:00:00',
    port_http: String(tinyproxy.port), uname: ROW_USER, passwd: ROW_PASSWORD,
  };
  standin.answer('/v5/member/jingtai/list', { data: { total: 1, current_page: 1, last_page: 1, data: [row] } });
  // The residential row leads nowhere but loopback too; nothing is sent through it.
  const residential = { ...row, id: 501, port_ss5: String(tinyproxy.port), uname: 'rs3100' };
  standin.answer('/v5/member/box/list', { data: { total: 1, current_page: 1, last_page: 1, data: [residential] } });
  app = await startKorvaneAsOwnUser({ display: xvfb.display, name: 'static-ip', cwd: prepareWorkdir('static-ip', { core: true }) });

  await app.waitFor(`location.pathname === '/login'`, LONG);
  await logIn(app, ACCOUNT);
  await app.waitFor(`location.pathname === '/dongtai' && window.innerWidth === 900`, LONG);
  // Half a second after it shows, the layout greets the user and opens the stored page, which
  // would take back a menu click made before.
  await app.waitFor(`/^欢迎您！.+/.test(document.querySelector('.welcome')?.textContent.trim())`, LONG);

  await openMenu('数据中心IP', 'jingtai');
  await app.waitFor(`document.fonts.ready.then(() => document.fonts.check('16px iconfont', '\\ue61c'))`, LONG);
  await app.screenshot('jingtai-disconnected');

  await click(app, '.staticIp .row');
  await click(app, '.yuanqiu');
  await printed(`ip:127.0.0.1 port:${tinyproxy.port} uname:${ROW_USER} mode:1 dialtype:http`);
  await printed('设置代理服务成功');
  const proxy = await until(() => systemProxy(app.home).ProxyServer, 'the system proxy');
  assert.equal(systemProxy(app.home).ProxyEnable, 1);
  assert.match(proxy, /^127\.0\.0\.1:\d+$/);

  const target = `http://127.0.0.1:${internet.port}/`;
  assert.deepEqual(await getThrough(proxy, target), { status: 200, body: GREETING });
  assert.match(tinyproxy.log(), new RegExp(`127\\.0\\.0\\.1:${internet.port}`), 'the request went through tinyproxy');

  assert.equal(await app.evaluate(text('.yuanqiu')), '点击断开');
  await app.waitFor(`${text('.elapsed')} !== '00:00:00'`, LONG);
  const stored = await app.evaluate(`JSON.stringify(Object.entries(localStorage))`);
  assert.ok(!stored.includes(ROW_PASSWORD), 'local storage holds the proxy password in clear');
  await app.screenshot('jingtai-connected');

  await click(app, '.yuanqiu');
  await until(() => systemProxy(app.home).ProxyEnable === 0, 'the cleared system proxy');
  assert.equal(systemProxy(app.home).ProxyServer, undefined);
  await until(() => coresOf(app.home).length === 0, 'the end of the core');
  await app.waitFor(`${text('.yuanqiu')} === '点击连接' && ${text('.currentIp')} === '127.0.0.1'`, LONG);

  await openMenu('住宅IP', 'box');
  await app.screenshot('box-disconnected');
  await click(app, '.staticIp .row');
  await click(app, '.yuanqiu');
  await app.waitFor(`${text('.elapsed')} === '00:00:00' || /^00:00:0[1-9]$/.test(${text('.elapsed')})`, LONG);
  assert.equal(await app.evaluate(text('.yuanqiu')), '点击断开');
  await app.screenshot('box-connected');
  await click(app, '.yuanqiu');
  await app.waitFor(`${text('.yuanqiu')} === '点击连接' && ${text('.currentIp')} === '-.-.-.-'`, LONG);
  await until(() => systemProxy(app.home).ProxyEnable === 0 && coresOf(app.home).length === 0, 'the residential disconnect');

  assertNothingPrinted(app, [ROW_PASSWORD]);
});
