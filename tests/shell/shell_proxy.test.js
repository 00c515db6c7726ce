// set_proxy and stop_proxy of the korvane executable reaching the proxy service: the system-proxy
// store, the stand-in core and its shortened wait.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import {
  CORE_WAIT_MS, START_TIMEOUT_MS, assertInOrder, assertNothingPrinted, coresOf, linesUpTo, outcome, prepareWorkdir, since, startKorvaneAsOwnUser,
  systemProxy, until,
} from './shell_support.js';

const PASSWORD = 'pw-e2e-proxy-7Qz!';

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { await xvfb?.stop(); });

const accepts = (port) => new Promise((done) => {
  const socket = connect(port, '127.0.0.1', () => { socket.destroy(); done(true); });
  socket.once('error', () => done(false));
});


describe('connecting and disconnecting', () => {
  let app;
  before(async () => {
    app = await startKorvaneAsOwnUser({ display: xvfb.display, name: 'proxy', cwd: prepareWorkdir('proxy', { core: true }) });
    await app.waitForLine('文件检查完成', { timeout: START_TIMEOUT_MS });
    await app.waitFor('!!window.__KORVANE_INTERNALS__', { timeout: START_TIMEOUT_MS });
  });
  after(async () => {
    await app?.evaluate(outcome('stop_proxy')).catch(() => {});
    assertNothingPrinted(app, [PASSWORD]);
    await app?.stop();
  });

  test('direct mode writes the system-proxy store and resolves with null', async () => {
    const from = app.stdout.length;
    const args = { ip: '203.0.113.5', port: '8118', uname: 'direct-user', passwd: PASSWORD, mode: 2, dialtype: 'socks5' };
    assert.deepEqual(await app.evaluate(outcome('set_proxy', args)), { value: null });
    const proxy = systemProxy(app.home);
    assert.equal(proxy.ProxyServer, '203.0.113.5:8118');
    assert.equal(proxy.ProxyEnable, 1);
    assert.deepEqual(coresOf(app.home), []);
    assertInOrder(await linesUpTo(app.stdout, from, '设置代理服务成功'), [
      'ip:203.0.113.5 port:8118 uname:direct-user mode:2 dialtype:socks5', '设置代理服务成功']);
  });

  test('system-proxy mode resolves after the core wait with the stand-in core running', async () => {
    const from = app.stdout.length;
    const args = { ip: '127.0.0.1', port: '1', uname: 'system-user', passwd: PASSWORD, mode: 1, dialtype: 'socks5' };
    const started = Date.now();
    assert.deepEqual(await app.evaluate(outcome('set_proxy', args)), { value: null });
    assert.ok(Date.now() - started >= CORE_WAIT_MS - 100, 'answered only after the core wait');
    assert.equal(coresOf(app.home).length, 1, 'the core keeps running');
    const mixedPort = Number(/^mixed-port: *(\d+)/m.exec(readFileSync(join(app.home, '.kvn/config.yaml'), 'utf8'))[1]);
    assert.equal(systemProxy(app.home).ProxyServer, `127.0.0.1:${mixedPort}`);
    assert.equal(await accepts(mixedPort), true, 'the core listens on its mixed port');
    assertInOrder(await linesUpTo(app.stdout, from, '设置代理服务成功'), [
      'ip:127.0.0.1 port:1 uname:system-user mode:1 dialtype:socks5', '设置代理服务成功']);
  });

  // As a page does on opening and a person's quick click after it: the disconnect is not awaited.
  // Run in the other order, the disconnect would end the new connection.
  test('a connect sent right behind a disconnect is not ended by it', async () => {
    const args = { ip: '127.0.0.1', port: '1', uname: 'system-user', passwd: PASSWORD, mode: 1, dialtype: 'socks5' };
    for (let round = 1; round <= 5; round++) {
      const answers = await app.evaluate(`Promise.all([${outcome('stop_proxy')}, ${outcome('set_proxy', args)}])`);
      assert.deepEqual(answers, [{ value: null }, { value: null }], `round ${round}`);
      assert.equal(coresOf(app.home).length, 1, `round ${round}: the core runs`);
      assert.equal(systemProxy(app.home).ProxyEnable, 1, `round ${round}: the system proxy is on`);
    }
  });

  test('stop_proxy resolves with null twice in a row and leaves no core', async () => {
    const from = app.stdout.length;
    assert.deepEqual(await app.evaluate(outcome('stop_proxy')), { value: null });
    assert.deepEqual(await app.evaluate(outcome('stop_proxy')), { value: null });
    assert.deepEqual(coresOf(app.home), []);
    assert.equal(systemProxy(app.home).ProxyEnable, 0);
    // The lines come through the output pipe, the answers over the page's connection: the second
    // line may still be on its way when the second answer is in.
    const stops = () => since(app.stdout, from).filter((l) => l === '停止代理服务成功').length;
    await until(() => stops() >= 2, 'the second stop line');
    assert.equal(stops(), 2);
  });
});
