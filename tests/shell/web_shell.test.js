// The web interface's shell in the real executable under Xvfb: where the guard sends the start
// page, a request of the request layer through the relay, and the input blockers against real
// input events. The stand-in service answers on the hosts the test build has baked in.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import { startKorvane } from './shell_support.js';
import { startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, TOKEN } from '../support/standin/catalog.js';

let xvfb;
let standin;
before(async () => {
  xvfb = await startXvfb();
  standin = await startStandinOnBuildPorts();
});
after(async () => {
  await standin?.close();
  await xvfb?.stop();
});

const path = 'location.pathname';

describe('the guard at start-up', () => {
  let app;
  before(async () => {
    app = await startKorvane({ display: xvfb.display, name: 'web-shell-guard' });
  });
  after(async () => { await app?.stop(); });

  test('without a token the shell page sends the user to "/login" and the dial port is stored', async () => {
    await app.waitFor(`${path} === '/login'`);
    const proxyUrl = await app.waitFor(`localStorage.getItem('proxy_url')`);
    assert.match(proxyUrl, /^http:\/\/127\.0\.0\.1:2\d{4}$/);
  });

  test('an empty token counts as logged out', async () => {
    await app.evaluate(`localStorage.setItem('token', ''); location.assign('/dongtai')`);
    await app.waitFor(`document.readyState === 'complete' && ${path} === '/login'`);
  });

  test('with a token "/login" leads to "/dongtai", and "/" opens the main layout', async () => {
    await app.evaluate(`localStorage.setItem('token', ${JSON.stringify(TOKEN)}); location.assign('/login')`);
    await app.waitFor(`${path} === '/dongtai'`);
    await app.evaluate(`window.__earlierDocument = true; location.assign('/')`);
    // The new document shows the layout, which moves on to the last IP page by itself.
    await app.waitFor(`!window.__earlierDocument && document.readyState === 'complete' && !!document.querySelector('.indexLeft')`);
    assert.notEqual(await app.evaluate(path), '/login');
    await app.screenshot('logged-in-home');
  });
});

describe('a request of the request layer', () => {
  let app;
  before(async () => {
    app = await startKorvane({ display: xvfb.display, name: 'web-shell-request' });
    await app.waitFor(`${path} === '/login' && !!document.querySelector('.submitButton')`);
  });
  after(async () => { await app?.stop(); });

  test('an address with an empty query reaches the service with its "?"', async () => {
    const apiHost = process.env.KORVANE_API_HOST ?? '127.0.0.1:30080';
    // On the login page, before the sign-in: the IP page it opens makes these requests itself.
    await app.waitFor(`localStorage.getItem('proxy_url')`);
    for (const tail of ['member/dongtai/list?', 'member/dongtai/getups?isAuto=1?']) {
      standin.reset();
      const status = await app.evaluate(`(async () => {
        const call = window.__KORVANE_INTERNALS__.invoke;
        const proxy = { url: localStorage.getItem('proxy_url') };
        const clientConfig = { method: 'GET', url: 'http://${apiHost}/v5/${tail}', headers: [], data: null, connectTimeout: 3000, proxy: { all: proxy } };
        const head = await call('plugin:http|fetch_send', { rid: await call('plugin:http|fetch', { clientConfig }) });
        await call('plugin:http|fetch_cancel', { rid: head.rid });
        return head.status;
      })()`);
      assert.equal(status, 200, tail);
      const urls = standin.requests.map((request) => request.url);
      assert.ok(urls.includes(`http://${standin.apiHost}/v5/${tail}`), `${tail} among ${urls}`);
    }
  });

  test('reaches the service through the relay with the headers and body of a sign-in', async () => {
    standin.reset();
    await app.evaluate(`(() => {
      const type = (placeholder, value) => {
        const input = document.querySelector('input[placeholder="' + placeholder + '"]');
        input.value = value;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      };
      type('请输入注册手机号', ${JSON.stringify(ACCOUNT.username)});
      type('请输入密码', ${JSON.stringify(ACCOUNT.password)});
      document.querySelector('.agreementRow .layui-form-checkbox').click();
      document.querySelector('.submitButton').click();
    })()`);
    const signIn = await waitForRequest('/v5/sign/login');
    // The relay hands a plain-HTTP request on as it was read: in the proxy form, with the full address.
    assert.equal(signIn.method, 'POST');
    assert.equal(signIn.url, `http://${standin.apiHost}/v5/sign/login`);
    assert.equal(signIn.headers['content-type'], 'application/json');
    assert.equal(signIn.headers.authorization, '');
    const body = JSON.parse(signIn.body);
    assert.deepEqual(Object.keys(body), ['username', 'password', 'phone_code', 'isforce', 'uuid', 'type', 'igree', 'bindOpenid', 'bindType']);
    assert.deepEqual({ ...body, uuid: 'checked below' }, {
      username: ACCOUNT.username, password: ACCOUNT.password, phone_code: '', isforce: 1, uuid: 'checked below',
      type: 1, igree: '1', bindOpenid: '', bindType: 0,
    });
    assert.match(body.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(await app.waitFor(`localStorage.getItem('token')`), TOKEN);
  });

  async function waitForRequest(requestPath, timeout = 15000) {
    const end = Date.now() + timeout;
    for (;;) {
      const found = standin.requests.find((request) => request.path === requestPath);
      if (found) return found;
      if (Date.now() > end) throw new Error(`no request of ${requestPath} reached the stand-in`);
      await new Promise((done) => setTimeout(done, 100));
    }
  }
});

describe('input blockers', () => {
  let app;
  let cdp;
  // Every event as the window sees it after the document's listeners ran.
  const RECORDER = `(() => {
    window.__seen = [];
    for (const type of ['keydown', 'contextmenu', 'dblclick', 'selectstart']) {
      window.addEventListener(type, (event) => window.__seen.push({ type, key: event.key ?? '', cancelled: event.defaultPrevented }));
    }
    const probe = document.createElement('p');
    probe.id = 'probe';
    probe.style.cssText = 'position:fixed;left:20px;top:300px;z-index:1000;margin:0;background:#fff;font:20px sans-serif;user-select:text';
    probe.textContent = 'korvane selectable probe text';
    document.body.append(probe);
    const box = probe.getBoundingClientRect();
    return { left: box.left, right: box.right, middle: box.top + box.height / 2 };
  })()`;
  let box;

  before(async () => {
    app = await startKorvane({ display: xvfb.display, name: 'web-shell-blockers' });
    await app.waitFor(`${path} === '/login'`);
    cdp = await app.page();
    box = await app.evaluate(RECORDER);
  });
  after(async () => { await app?.stop(); });

  const seen = () => app.evaluate('window.__seen.splice(0)');

  async function press(key, code, keyCode, modifiers = 0) {
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key, code, windowsVirtualKeyCode: keyCode, modifiers });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode, modifiers });
  }

  async function click(x, y, button, clickCount = 1) {
    await cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, clickCount });
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, clickCount });
  }

  test('F5, F12, Ctrl+S and Ctrl+F are cancelled; Ctrl+Shift+S and plain letters are not', async () => {
    const CTRL = 2;
    const SHIFT = 8;
    await press('F5', 'F5', 116);
    await press('F12', 'F12', 123);
    await press('s', 'KeyS', 83, CTRL);
    await press('f', 'KeyF', 70, CTRL);
    await press('S', 'KeyS', 83, CTRL | SHIFT);
    await press('a', 'KeyA', 65);
    assert.deepEqual((await seen()).map(({ key, cancelled }) => [key, cancelled]), [
      ['F5', true], ['F12', true], ['s', true], ['f', true], ['S', false], ['a', false],
    ]);
    assert.equal(await app.evaluate(`typeof window.__seen`), 'object', 'the document was not reloaded');
  });

  test('the context menu is cancelled', async () => {
    await click(box.left + 5, box.middle, 'right');
    const events = await seen();
    assert.deepEqual(events.filter(({ type }) => type === 'contextmenu'), [{ type: 'contextmenu', key: '', cancelled: true }]);
    assert.ok(events.every(({ cancelled }) => cancelled));
  });

  test('a double click on a word selects nothing', async () => {
    const x = box.left + 30;
    await click(x, box.middle, 'left', 1);
    await click(x, box.middle, 'left', 2);
    const events = await seen();
    assert.ok(events.some(({ type, cancelled }) => type === 'dblclick' && cancelled));
    assert.ok(events.every(({ cancelled }) => cancelled));
    assert.equal(await app.evaluate('getSelection().toString()'), '');
  });

  test('dragging over text selects nothing', async () => {
    await cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: box.left + 2, y: box.middle, button: 'left', clickCount: 1 });
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.right - 2, y: box.middle, button: 'left', buttons: 1 });
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: box.right - 2, y: box.middle, button: 'left', clickCount: 1 });
    assert.deepEqual((await seen()).filter(({ type }) => type === 'selectstart'), [{ type: 'selectstart', key: '', cancelled: true }]);
    assert.equal(await app.evaluate('getSelection().toString()'), '');
  });
});

describe('a link that the system cannot open', () => {
  let app;
  let emptyPath;
  before(async () => {
    // No program on the search path opens addresses.
    emptyPath = mkdtempSync(join(tmpdir(), 'korvane-no-opener-'));
    app = await startKorvane({ display: xvfb.display, name: 'web-shell-opener', env: { PATH: emptyPath } });
    await app.waitFor(`${path} === '/login'`);
  });
  after(async () => {
    await app?.stop();
    rmSync(emptyPath, { recursive: true, force: true });
  });

  const failures = () => app.stderr.filter((line) => line.includes('打开链接失败:'));

  // 账户管理 opens the account page through the link jump, with the stored token in the address.
  async function openAccountPageWith(token) {
    await app.evaluate(`localStorage.setItem('token', ${JSON.stringify(token)}); localStorage.setItem('activeIndex', 'account'); location.assign('/'); true`);
    await app.waitFor(`${path} === '/account' && !!document.querySelector('.menuEntry')`);
    const before = failures().length;
    await app.evaluate(`[...document.querySelectorAll('.menuEntry')].find((entry) => entry.textContent.includes('账户管理')).click()`);
    const end = Date.now() + 30000;
    while (failures().length === before && Date.now() < end) await new Promise((done) => setTimeout(done, 100));
    return failures().slice(before);
  }

  test('leaves the login token on neither stream, whether no opener is found or the address is not valid', async () => {
    const cases = [
      { token: 'kvsecret7f3a91c2', error: 'the system could not open the address' },
      { token: 'kvsecret%zz5d20e4', error: 'not a valid address' },
    ];
    for (const { token, error } of cases) {
      const logged = await openAccountPageWith(token);
      assert.equal(logged.length, 1, `one failure for ${error}: ${app.stderr.slice(-5).join(' | ')}`);
      assert.ok(logged[0].includes(error), logged[0]);
      for (const line of [...app.stdout, ...app.stderr]) assert.ok(!line.includes('kvsecret'), `printed the token: ${line}`);
    }
  });
});
