// The desktop framework in its real window under Xvfb, driven over the remote-debugging port.
import assert from 'node:assert/strict';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runOnce, startApp, startXvfb } from './harness.js';

const executable = process.env.DESKTOP_TEST_APP;
assert.ok(executable, 'DESKTOP_TEST_APP names the test application');

const invoke = (cmd, args) => `window.__KORVANE_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`;
const outcome = (cmd, args) => `${invoke(cmd, args)}.then((value) => ({ value }), (error) => ({ error }))`;

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { await xvfb?.stop(); });

describe('a running application', () => {
  let app;
  before(async () => {
    app = await startApp({ executable, display: xvfb.display, name: 'bridge' });
    await app.waitFor('!!window.__KORVANE_INTERNALS__');
  });
  after(async () => { await app?.stop(); });

  test('invoke resolves with the handler\'s JSON, also from a runtime task, and rejects with its text', async () => {
    assert.deepEqual(await app.evaluate(invoke('echo', { a: [1, 'two', null], b: { c: true } })),
      { a: [1, 'two', null], b: { c: true } });
    assert.deepEqual(await app.evaluate(invoke('later', { ms: 50 })), { late: true });
    assert.deepEqual(await app.evaluate(outcome('fail', { text: '设置代理服务失败: boom' })),
      { error: '设置代理服务失败: boom' });
  });

  test('refused and unknown commands reject with the framework\'s texts', async () => {
    const cases = [
      ['set_proxy ', 'Command set_proxy  not found'],
      ['plugin:window|maximize', 'Command plugin:window|maximize not allowed by ACL'],
      ['plugin:window|set_focus', 'Command plugin:window|set_focus not allowed by ACL'],
    ];
    for (const [cmd, text] of cases) {
      assert.deepEqual(await app.evaluate(outcome(cmd, { label: 'korvane' })), { error: text }, cmd);
    }
    const { error } = await app.evaluate(outcome('plugin:tray|new', {}));
    assert.match(error, /^Command plugin:tray\|new is granted but not implemented/);
  });

  test('the version command answers the manifest\'s version', async () => {
    assert.equal(await app.evaluate(invoke('plugin:app|version')), '3.0.6');
  });

  test('an event emitted by the native side reaches the page\'s dispatcher', async () => {
    const received = await app.evaluate(`new Promise((done) => {
      window.__KORVANE_INTERNALS__.onEvent((name, payload) => done({ name, payload }));
      ${invoke('emit_event', { event: 'quit', payload: { from: 'native' } })};
    })`);
    assert.deepEqual(received, { name: 'quit', payload: { from: 'native' } });
  });

  test('set size then centre puts the window in the middle of the screen', async () => {
    await app.evaluate(invoke('plugin:window|set_size', { label: 'korvane', value: { Logical: { width: 414, height: 660 } } }));
    await app.evaluate(invoke('plugin:window|center', { label: 'korvane' }));
    const size = await app.waitFor(`${invoke('plugin:window|inner_size', { label: 'korvane' })}
      .then((size) => size.width === 414 && size.height === 660 && size)`);
    assert.deepEqual(size, { width: 414, height: 660 });
    assert.deepEqual(await app.evaluate('[window.innerWidth, window.innerHeight]'), [414, 660]);
    const position = await app.waitFor(`${invoke('plugin:window|outer_position', { label: 'korvane' })}
      .then((p) => p.x === ${(1280 - 414) / 2} && p.y === ${(800 - 660) / 2} && p)`);
    assert.deepEqual(position, { x: (1280 - 414) / 2, y: (800 - 660) / 2 });
    await app.screenshot('centred');
  });

  test('set title changes the window title', async () => {
    await app.evaluate(invoke('plugin:window|set_title', { label: 'korvane', value: '岚舟代理ip - 登录' }));
    assert.equal(await app.evaluate(invoke('plugin:window|title', { label: 'korvane' })), '岚舟代理ip - 登录');
  });

  test('a call made as the document starts, before the channel is up, is answered', async () => {
    const page = await app.page();
    await page.send('Page.enable');
    await page.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `setTimeout(() => { window.__early = window.__KORVANE_INTERNALS__.invoke('echo', { early: true }); }, 0);`,
    });
    await page.send('Page.reload');
    assert.deepEqual(await app.waitFor('window.__early'), { early: true });
  });
});

describe('the HTTP client', () => {
  let app;
  let proxy;
  let seen;
  let stalled;
  before(async () => {
    // A loopback proxy that answers every request itself, showing what it was sent.
    proxy = createHttpServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        seen = { method: request.method, url: request.url, headers: request.headers, body };
        response.writeHead(201, 'Made Here', { 'Content-Type': 'application/json', 'X-Proxy': 'loopback' });
        response.end(JSON.stringify({ code: 1, info: '成功' }));
      });
    });
    await new Promise((done) => proxy.listen(0, '127.0.0.1', done));
    // A proxy that takes a tunnel request and never answers: the connection never comes up.
    stalled = createHttpServer();
    stalled.on('connect', () => {});
    await new Promise((done) => stalled.listen(0, '127.0.0.1', done));
    app = await startApp({ executable, display: xvfb.display, name: 'http' });
    await app.waitFor('!!window.__KORVANE_INTERNALS__');
  });
  after(async () => {
    await app?.stop();
    proxy?.close();
    stalled?.closeAllConnections();
    stalled?.close();
  });

  const fetchThrough = (config) => `(async () => {
    const call = window.__KORVANE_INTERNALS__.invoke;
    const rid = await call('plugin:http|fetch', { clientConfig: ${JSON.stringify(config)} });
    const head = await call('plugin:http|fetch_send', { rid });
    const encoded = atob(await call('plugin:http|fetch_read_body', { rid: head.rid }));
    const body = new TextDecoder().decode(Uint8Array.from(encoded, (c) => c.charCodeAt(0)));
    return { status: head.status, statusText: head.statusText, headers: head.headers, body };
  })().catch((error) => ({ error }))`;

  test('a request goes through the given proxy with its method, headers and body', async () => {
    const port = proxy.address().port;
    const answer = await app.evaluate(fetchThrough({
      method: 'POST',
      url: 'http://api.korvane.example/v5/user/login',
      headers: [['Content-Type', 'application/json'], ['Authorization', '']],
      data: '{"phone":"13800000000"}',
      connectTimeout: 3000,
      proxy: { all: { url: `http://127.0.0.1:${port}` } },
    }));
    assert.equal(answer.status, 201);
    assert.equal(answer.statusText, 'Made Here');
    assert.deepEqual(JSON.parse(answer.body), { code: 1, info: '成功' });
    assert.ok(answer.headers.some(([name, value]) => name.toLowerCase() === 'x-proxy' && value === 'loopback'));
    assert.equal(seen.method, 'POST');
    assert.equal(seen.url, 'http://api.korvane.example/v5/user/login');
    assert.equal(seen.headers['content-type'], 'application/json');
    assert.equal(seen.headers.authorization, '');
    assert.equal(seen.body, '{"phone":"13800000000"}');
  });

  test('the connect time-out ends a connection that never comes up', async () => {
    const started = Date.now();
    const { error } = await app.evaluate(fetchThrough({
      method: 'GET',
      url: 'https://www.korvane.example/slow',
      connectTimeout: 300,
      proxy: { all: { url: `http://127.0.0.1:${stalled.address().port}` } },
    }));
    const took = Date.now() - started;
    assert.match(error, /timeout|timed out/i);
    assert.ok(took >= 250 && took < 5000, `took ${took} ms`);
  });

  test('an address outside the scope is refused with the scope text', async () => {
    const { error } = await app.evaluate(fetchThrough({ method: 'GET', url: 'ftp://files.korvane.example/a' }));
    assert.equal(error, 'url not allowed on the configured scope: ftp://files.korvane.example/a');
  });
});

describe('across starts', () => {
  let home;
  before(() => { home = mkdtempSync(join(tmpdir(), 'korvane-restart-home-')); });
  after(() => rmSync(home, { recursive: true, force: true }));

  test('local storage written in one run is found in the next', async () => {
    const first = await startApp({ executable, display: xvfb.display, home, name: 'storage-1' });
    await first.waitFor('!!window.__KORVANE_INTERNALS__');
    await first.evaluate(`localStorage.setItem('proxy_url', 'http://127.0.0.1:20123'); true`);
    await first.evaluate(`${invoke('plugin:window|close', { label: 'korvane' })}.catch(() => null)`).catch(() => null);
    assert.deepEqual(await first.exited, { code: 0, signal: null });
    await first.stop();

    const second = await startApp({ executable, display: xvfb.display, home, name: 'storage-2' });
    try {
      await second.waitFor('!!window.__KORVANE_INTERNALS__');
      assert.equal(await second.evaluate(`localStorage.getItem('proxy_url')`), 'http://127.0.0.1:20123');
    } finally {
      await second.stop();
    }
  });

  test('a second start hands its arguments and folder to the running one and exits 0', async () => {
    const running = await startApp({ executable, display: xvfb.display, home, name: 'single' });
    try {
      await running.waitForLine('setup done');
      const cwd = mkdtempSync(join(tmpdir(), 'korvane-second-cwd-'));
      const second = await runOnce({ executable, display: xvfb.display, home, cwd, args: ['--from', '第二次'] });
      rmSync(cwd, { recursive: true, force: true });
      assert.equal(second.code, 0, second.stderr.join('\n'));
      const line = await running.waitForLine('second start: ');
      const handed = JSON.parse(line.slice('second start: '.length));
      assert.deepEqual(handed.args.slice(1), ['--from', '第二次']);
      assert.equal(handed.cwd, cwd);
    } finally {
      await running.stop();
    }
  });
});
