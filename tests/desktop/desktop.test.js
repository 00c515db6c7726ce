// The desktop framework in its real window under Xvfb, driven over the remote-debugging port.
import assert from 'node:assert/strict';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  checkPageErrors, recordingBrowser, runOnce, startApp, startXvfb, xdotool,
} from '../support/harness.js';

const executable = process.env.DESKTOP_TEST_APP;
const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
assert.ok(executable, 'DESKTOP_TEST_APP names the test application');

const invoke = (cmd, args) => `window.__KORVANE_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`;
const outcome = (cmd, args) => `${invoke(cmd, args)}.then((value) => ({ value }), (error) => ({ error }))`;

let xvfb;
afterEach(checkPageErrors);
before(async () => { xvfb = await startXvfb(); });
after(async () => { await xvfb?.stop(); });

async function eventually(probe, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = probe();
    if (value || Date.now() > end) return value;
    await new Promise((done) => setTimeout(done, 100));
  }
}

describe('a running application', () => {
  let app;
  let browser;
  before(async () => {
    browser = recordingBrowser();
    app = await startApp({ executable, display: xvfb.display, name: 'bridge', home: browser.home });
    await app.waitFor('!!window.__KORVANE_INTERNALS__');
  });
  after(async () => {
    await app?.stop();
    browser?.remove();
  });

  test('the window opens as the manifest says: 336 x 680, frameless, fixed size, visible, titled', async () => {
    const ask = (command) => app.evaluate(invoke(`plugin:window|${command}`, { label: 'korvane' }));
    assert.deepEqual(await ask('inner_size'), { width: 336, height: 680 });
    assert.equal(await ask('is_decorated'), false);
    assert.equal(await ask('is_resizable'), false);
    assert.equal(await ask('is_visible'), true);
    assert.equal(await ask('title'), '岚舟代理ip');
    assert.deepEqual(await app.evaluate(invoke('plugin:window|get_all_windows')), ['korvane']);
    await app.screenshot('opened');
  });

  test('every route path receives the shell page, with its module scripts and style sheet', async () => {
    for (const path of ['/dongtai', '/assets/missing-1234.js', '/']) {
      await app.evaluate(`location.href = ${JSON.stringify(path)}; true`);
      await app.waitFor(`location.pathname === ${JSON.stringify(path)} && window.__modules?.length === 2`);
      assert.equal(await app.evaluate('document.title'), 'desktop framework test page', path);
      assert.deepEqual(await app.evaluate('window.__modules'), ['main', 'lazy'], path);
      assert.equal(await app.evaluate(`getComputedStyle(document.querySelector('header')).backgroundColor`),
        'rgb(58, 109, 240)', path);
    }
    await app.waitFor('!!window.__KORVANE_INTERNALS__');
  });

  test('a link aimed at a new window opens in the system browser; a file link opens nothing', async () => {
    const page = await app.page();
    const click = async (id) => {
      const { x, y } = await app.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
      for (const type of ['mousePressed', 'mouseReleased']) {
        await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
      }
    };
    await click('file');
    await click('external');
    await eventually(() => browser.opened().length);
    assert.deepEqual(browser.opened(), ['https://www.korvane.example/help']);
  });

  test('shell open sends web addresses to the system browser and refuses anything else', async () => {
    assert.deepEqual(await app.evaluate(outcome('plugin:shell|open', { path: 'https://www.korvane.example/data.apps/jump?apptoken=&url=x' })),
      { value: null });
    assert.deepEqual(await app.evaluate(outcome('plugin:shell|open', { path: '/usr/bin/xterm' })),
      { error: 'only web, mail and telephone addresses are opened' });
    const jump = 'https://www.korvane.example/data.apps/jump?apptoken=&url=x';
    assert.ok(await eventually(() => browser.opened().includes(jump)), browser.opened().join());
  });

  test('without a system tray, building the tray fails with an error text', async () => {
    assert.deepEqual(await app.evaluate(outcome('tray_build')), { error: 'no system tray is available on this desktop' });
  });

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

  test('a handler that throws on malformed arguments rejects the call and the program goes on', async () => {
    const { error } = await app.evaluate(outcome('fail', { text: 5 }));
    assert.match(error, /^Command fail failed: .*type must be string/);
    assert.deepEqual(await app.evaluate(invoke('echo', { still: 'here' })), { still: 'here' });
  });

  test('a task that throws on malformed arguments rejects the call with the failure, not a missing answer', async () => {
    const { error } = await app.evaluate(outcome('later', { ms: 'soon' }));
    assert.match(error, /^Command later failed: .*type must be number/);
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

  test('Ctrl + wheel, the zoom keys and a pinch leave the fixed-size page at scale 1', async () => {
    await app.evaluate(invoke('plugin:window|set_size', { label: 'korvane', value: { Logical: { width: 414, height: 660 } } }));
    await app.waitFor('innerWidth === 414 && innerHeight === 660');
    await app.evaluate(`window.__input = [];
      addEventListener('wheel', (e) => __input.push(e.ctrlKey ? 'Control+wheel' : 'wheel'), { passive: true });
      addEventListener('keydown', (e) => __input.push(e.key)); true`);
    const [id] = (await xdotool(xvfb.display, ['search', '--onlyvisible', '--pid', String(app.pid)])).split('\n');
    await xdotool(xvfb.display, ['mousemove', '--window', id, '200', '300']);
    await xdotool(xvfb.display, ['windowfocus', '--sync', id]);
    const x = (...args) => () => xdotool(xvfb.display, args);
    const cases = [
      ['Ctrl + wheel up', x('keydown', 'ctrl', 'click', '--repeat', '5', '4', 'keyup', 'ctrl'), []],
      ['Ctrl + wheel down', x('keydown', 'ctrl', 'click', '--repeat', '5', '5', 'keyup', 'ctrl'), []],
      ['Ctrl + plus', x('key', '--repeat', '3', 'ctrl+plus'), ['+']],
      ['Ctrl + equals', x('key', '--repeat', '3', 'ctrl+equal'), ['=']],
      ['Ctrl + minus', x('key', '--repeat', '3', 'ctrl+minus'), ['-']],
      ['Ctrl + 0', x('key', 'ctrl+0'), ['0']],
      // Xvfb has no touchpad: the gesture goes to the page's widget as the window system hands it over.
      ['pinch', () => app.evaluate(invoke('pinch', { x: 200, y: 300, steps: 5 })), []],
    ];
    for (const [name, send, keys] of cases) {
      await app.evaluate('__input.length = 0; true');
      await send();
      // A plain wheel notch after the case: once the page has it, the case's input has gone through.
      await xdotool(xvfb.display, ['click', '5']);
      await app.waitFor(`__input.at(-1) === 'wheel'`);
      for (const key of keys) assert.ok(await app.evaluate(`__input.includes(${JSON.stringify(key)})`), `${name}: the page got ${key}`);
      const shape = await app.evaluate(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() =>
        done([innerWidth, innerHeight, devicePixelRatio, visualViewport.scale]))))`);
      assert.deepEqual(shape, [414, 660, 1, 1], name);
    }
  });

  test('set title changes the window title', async () => {
    await app.evaluate(invoke('plugin:window|set_title', { label: 'korvane', value: '岚舟代理ip - 登录' }));
    assert.equal(await app.evaluate(invoke('plugin:window|title', { label: 'korvane' })), '岚舟代理ip - 登录');
  });

  test('a call made as the document starts, before the channel is up, is answered', async () => {
    const page = await app.page();
    await page.send('Page.enable');
    const { identifier } = await page.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `setTimeout(() => { window.__early = window.__KORVANE_INTERNALS__.invoke('echo', { early: true }); }, 0);`,
    });
    try {
      await page.send('Page.reload');
      assert.deepEqual(await app.waitFor('window.__early'), { early: true });
    } finally {
      // Later documents, of other origins too, are left as they are.
      await page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
    }
  });

  test('calls in flight when the document is reloaded reach no later document, whose own calls are answered', async () => {
    // Every document keeps calls in flight, each answer bringing the next call, until told to stop;
    // half are answered at once, half after a while. An answer not the call's own throws in the page.
    const page = await app.page();
    await page.send('Page.enable');
    const { identifier } = await page.send('Page.addScriptToEvaluateOnNewDocument', {
      source: `setTimeout(() => {
        const call = (i) => {
          const args = { i, ms: i % 5 };
          const expected = JSON.stringify(i % 2 ? args : { late: true });
          window.__KORVANE_INTERNALS__.invoke(i % 2 ? 'echo' : 'later', args).then((answer) => {
            if (JSON.stringify(answer) !== expected) throw new Error('call ' + i + ' got ' + JSON.stringify(answer));
            if (window.__pumping) call(i + 64);
          });
        };
        window.__pumping = true;
        for (let i = 0; i < 64; i += 1) call(i);
      }, 0);`,
    });
    try {
      for (let round = 1; round <= 20; round += 1) {
        await app.evaluate(`window.__round = ${round}`);
        await page.send('Page.reload');
        await app.waitFor('window.__round === undefined && window.__pumping === true');
      }
    } finally {
      await page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier });
    }
    await app.evaluate('window.__pumping = false');
    // Answered after whatever the channel still carried for the earlier documents.
    assert.deepEqual(await app.evaluate(invoke('echo', { after: 'reloads' })), { after: 'reloads' });
    // The answers meant for a replaced document are not taken for signals nobody connected.
    assert.deepEqual(app.stderr.filter((line) => line.includes('Unhandled signal')), []);
  });

  test('a page of another origin gets no bridge, and the raw channel refuses its calls', async () => {
    const site = createHttpServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((done) => site.listen(0, '127.0.0.1', done));
    try {
      const address = `http://127.0.0.1:${site.address().port}/`;
      await app.evaluate(`location.href = ${JSON.stringify(address)}; true`);
      await app.waitFor(`location.href === ${JSON.stringify(address)} && document.readyState === 'complete'`);
      assert.equal(await app.evaluate('typeof window.__KORVANE_INTERNALS__'), 'undefined');
      // Qt's channel protocol by hand: init (3), connect to a signal (7), call a method (6).
      const answers = await app.evaluate(`new Promise((done) => {
        const transport = window.qt.webChannelTransport;
        const answers = [];
        let objects;
        const send = (message) => transport.send(JSON.stringify(message));
        transport.onmessage = ({ data }) => {
          const message = typeof data === 'string' ? JSON.parse(data) : data;
          if (message.type === 10 && message.id === 1) {
            objects = message.data;
            const korvane = objects.korvane;
            const signal = korvane.signals.find(([name]) => name === 'answered')[1];
            const method = korvane.methods.find(([name]) => name === 'invoke')[1];
            send({ type: 7, object: 'korvane', signal });
            for (const cmd of ['echo', 'plugin:app|version', 'plugin:window|close']) {
              send({ type: 6, object: 'korvane', method, args: ['x:' + cmd, cmd, '{"label":"korvane"}'], id: 2 });
            }
          } else if (message.type === 1) {
            answers.push(message.args);
            if (answers.length === 3) done(answers);
          }
        };
        send({ type: 3, id: 1 });
      })`);
      assert.deepEqual(answers, [
        ['x:echo', false, 'Command echo not allowed by ACL'],
        ['x:plugin:app|version', false, 'Command plugin:app|version not allowed by ACL'],
        ['x:plugin:window|close', false, 'Command plugin:window|close not allowed by ACL'],
      ]);
    } finally {
      site.close();
    }
  });
});

describe('the tray on a desktop that has one', () => {
  let app;
  let panel;
  before(async () => {
    panel = spawn('trayer', ['--expand', 'false'], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' });
    app = await startApp({ executable, display: xvfb.display, name: 'tray' });
    await app.waitFor('!!window.__KORVANE_INTERNALS__');
  });
  after(async () => {
    await app?.stop();
    panel?.kill();
  });

  test('the tray is built, and its image changes to an icon file; a missing file is an error', async () => {
    assert.deepEqual(await app.waitFor(`${outcome('tray_build')}.then((r) => r.error ? false : r)`), { value: null });
    assert.deepEqual(await app.evaluate(outcome('tray_change', { path: join(sourceRoot, 'icons/tray-use.ico') })), { value: null });
    const { error } = await app.evaluate(outcome('tray_change', { path: '/nonexistent/tray-use.ico' }));
    assert.match(error, /No such file or directory/);
  });
});

describe('the HTTP client', () => {
  let app;
  let proxy;
  let seen;
  let hops = [];
  let stalled;
  before(async () => {
    // A loopback proxy that answers every request itself, showing what it was sent.
    proxy = createHttpServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        seen = { method: request.method, url: request.url, headers: request.headers, body };
        hops.push(seen);
        if (new URL(request.url).pathname === '/failing') {
          response.writeHead(500, { 'Content-Type': 'text/html' });
          response.end('<html>server error</html>');
          return;
        }
        // "/moved/<status>/<address>" answers with that redirect.
        const moved = new URL(request.url).pathname.match(/^\/moved\/(\d+)\/(.*)$/);
        if (moved) {
          response.writeHead(Number(moved[1]), { Location: decodeURIComponent(moved[2]) });
          response.end();
          return;
        }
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

  test('the proxy receives the address exactly as given, query marks included, without its fragment', async () => {
    const cases = [
      ['http://api.korvane.example/v5/member/dongtai/list?', 'http://api.korvane.example/v5/member/dongtai/list?'],
      ['http://api.korvane.example/v5/member/dongtai/getups?isAuto=1?', 'http://api.korvane.example/v5/member/dongtai/getups?isAuto=1?'],
      ['http://api.korvane.example/v5/member/jingtai/list?page=1&keyword=&t=#rows', 'http://api.korvane.example/v5/member/jingtai/list?page=1&keyword=&t='],
    ];
    for (const [url, target] of cases) {
      const answer = await app.evaluate(fetchThrough({ method: 'GET', url, proxy: { all: { url: `http://127.0.0.1:${proxy.address().port}` } } }));
      assert.equal(answer.status, 201, url);
      assert.equal(seen.url, target);
    }
  });

  test('redirects are followed as browsers do, each request with its own target, credentials only to their origin', async () => {
    const moved = (status, address) => `http://api.korvane.example/moved/${status}/${encodeURIComponent(address)}`;
    const cases = [
      { status: 303, to: 'http://api.korvane.example/v5/landed?', method: 'GET', body: '', authorization: 'tk1' },
      { status: 302, to: 'http://api.korvane.example/v5/landed?', method: 'GET', body: '', authorization: 'tk1' },
      { status: 307, to: 'http://api.korvane.example/v5/landed?', method: 'POST', body: '{"a":1}', authorization: 'tk1' },
      { status: 308, to: 'http://files.korvane.example/landed?', method: 'POST', body: '{"a":1}', authorization: undefined },
    ];
    for (const { status, to, method, body, authorization } of cases) {
      hops = [];
      const answer = await app.evaluate(fetchThrough({
        method: 'POST',
        url: moved(status, to),
        headers: [['Content-Type', 'application/json'], ['Authorization', 'tk1']],
        data: '{"a":1}',
        proxy: { all: { url: `http://127.0.0.1:${proxy.address().port}` } },
      }));
      assert.equal(answer.status, 201, String(status));
      assert.deepEqual(hops.map((hop) => hop.url), [moved(status, to), to], String(status));
      assert.deepEqual([hops[1].method, hops[1].body, hops[1].headers.authorization], [method, body, authorization], String(status));
    }
  });

  test('a document\'s requests and unread bodies go when it is reloaded, not before', async () => {
    const failing = { method: 'GET', url: 'http://api.korvane.example/failing', proxy: { all: { url: `http://127.0.0.1:${proxy.address().port}` } } };
    const hanging = { method: 'GET', url: 'https://www.korvane.example/slow', proxy: { all: { url: `http://127.0.0.1:${stalled.address().port}` } } };
    // 1,000 failed requests whose bodies are never read, and one that never gets an answer.
    const held = await app.evaluate(`(async () => {
      const call = window.__KORVANE_INTERNALS__.invoke;
      const failed = async () => call('plugin:http|fetch_send', { rid: await call('plugin:http|fetch', { clientConfig: ${JSON.stringify(failing)} }) });
      for (let batch = 0; batch < 20; batch++) await Promise.all(Array.from({ length: 50 }, failed));
      await call('plugin:http|fetch', { clientConfig: ${JSON.stringify(hanging)} });
      return call('http_held');
    })()`);
    assert.deepEqual(held, { requests: 1, bodies: 1000 });
    await app.evaluate('window.__earlierDocument = true; location.reload(); true');
    await app.waitFor('!window.__earlierDocument && !!window.__KORVANE_INTERNALS__');
    assert.deepEqual(await app.evaluate(invoke('http_held')), { requests: 0, bodies: 0 });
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
    assert.ok(took >= 250 && took < 10000, `took ${took} ms`);
  });

  test('the proxy of the address\'s own scheme wins over the one for all traffic', async () => {
    const answer = await app.evaluate(fetchThrough({
      method: 'GET',
      url: 'http://ip.korvane.example/apis_get.html',
      proxy: { all: { url: `http://127.0.0.1:${stalled.address().port}` }, http: { url: `http://127.0.0.1:${proxy.address().port}` } },
    }));
    assert.equal(answer.status, 201);
    assert.equal(seen.url, 'http://ip.korvane.example/apis_get.html');
  });

  test('a header carrying a line break is refused, so that a page cannot add headers of its own', async () => {
    const { error } = await app.evaluate(fetchThrough({
      method: 'GET',
      url: 'http://api.korvane.example/v5/x',
      headers: [['Authorization', 'token\r\nX-Injected: 1']],
      proxy: { all: { url: `http://127.0.0.1:${proxy.address().port}` } },
    }));
    assert.equal(error, 'invalid HTTP header: Authorization');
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

  // Written right before the window closes, so only the end of the program can save it; the
  // large record keeps the engine writing long enough that an end which does not wait for it loses
  // everything written.
  test('local storage written just before the end of one run is found in the next', async () => {
    const first = await startApp({ executable, display: xvfb.display, home, name: 'storage-1' });
    await first.waitFor('!!window.__KORVANE_INTERNALS__');
    await first.evaluate(`localStorage.setItem('proxy_url', 'http://127.0.0.1:20123');
      localStorage.setItem('large', 'x'.repeat(4000000)); true`);
    await first.evaluate(`${invoke('plugin:window|close', { label: 'korvane' })}.catch(() => null)`).catch(() => null);
    assert.deepEqual(await first.exited, { code: 0, signal: null });
    await first.stop();

    const second = await startApp({ executable, display: xvfb.display, home, name: 'storage-2' });
    try {
      await second.waitFor('!!window.__KORVANE_INTERNALS__');
      assert.deepEqual(await second.evaluate(`[localStorage.getItem('proxy_url'), localStorage.getItem('large')?.length]`),
        ['http://127.0.0.1:20123', 4000000]);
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
