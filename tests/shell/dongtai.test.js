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
  START_TIMEOUT_MS, getThrough, prepareWorkdir, startKorvaneAsOwnUser, systemProxy, until,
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
