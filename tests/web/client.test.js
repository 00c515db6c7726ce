// The framework's client module against a fake of the bridge primitive: which commands it invokes
// with which arguments, and what it makes of the answers.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

class FakeBridge {
  constructor() {
    this.calls = [];
    this.answers = new Map();
    this.dispatch = null;
  }

  answer(cmd, reply) {
    this.answers.set(cmd, reply);
  }

  async invoke(cmd, args = {}) {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    const reply = this.answers.get(cmd);
    if (reply instanceof Error) throw reply.message;
    return typeof reply === 'function' ? reply(args) : reply ?? null;
  }

  onEvent(dispatch) {
    this.dispatch = dispatch;
  }
}

class Element {
  constructor(attributes = []) {
    this.attributes = new Set(attributes);
  }

  hasAttribute(name) {
    return this.attributes.has(name);
  }
}

let bridge;
globalThis.Element = Element;
globalThis.window = {};
beforeEach(() => {
  bridge = new FakeBridge();
  globalThis.window.__KORVANE_INTERNALS__ = bridge;
});

const framework = await import('../../web/src/framework/index.js');

test('invoke passes name and arguments through and rejects with the error text', async () => {
  bridge.answer('get_dial_port', 24567);
  assert.equal(await framework.invoke('get_dial_port'), 24567);
  assert.deepEqual(bridge.calls, [{ cmd: 'get_dial_port', args: {} }]);
  bridge.answer('set_proxy', new Error('设置代理服务失败: boom'));
  await assert.rejects(framework.invoke('set_proxy', { ip: '1.2.3.4' }), (text) => text === '设置代理服务失败: boom');
});

test('the window operations invoke the window commands of the label "korvane"', async () => {
  const window = framework.getCurrentWindow();
  await window.setSize(new framework.LogicalSize(414, 660));
  await window.center();
  await window.setTitle('岚舟代理ip');
  await window.setAlwaysOnTop(true);
  for (const operation of ['minimize', 'close', 'show', 'hide', 'startDragging', 'toggleMaximize']) {
    await window[operation]();
  }
  assert.deepEqual(bridge.calls, [
    { cmd: 'plugin:window|set_size', args: { label: 'korvane', value: { Logical: { width: 414, height: 660 } } } },
    { cmd: 'plugin:window|center', args: { label: 'korvane' } },
    { cmd: 'plugin:window|set_title', args: { label: 'korvane', value: '岚舟代理ip' } },
    { cmd: 'plugin:window|set_always_on_top', args: { label: 'korvane', value: true } },
    { cmd: 'plugin:window|minimize', args: { label: 'korvane' } },
    { cmd: 'plugin:window|close', args: { label: 'korvane' } },
    { cmd: 'plugin:window|show', args: { label: 'korvane' } },
    { cmd: 'plugin:window|hide', args: { label: 'korvane' } },
    { cmd: 'plugin:window|start_dragging', args: { label: 'korvane' } },
    { cmd: 'plugin:window|toggle_maximize', args: { label: 'korvane' } },
  ]);
});

test('drag regions: a press starts dragging, a double click toggles maximise, other presses do nothing', async () => {
  let press;
  framework.installDragRegions({ addEventListener: (type, handler) => { if (type === 'mousedown') press = handler; } });
  const region = new Element(['data-korvane-drag-region']);
  const event = (target, button, detail) => ({ target, button, detail, preventDefault() {} });
  press(event(region, 0, 1));
  press(event(region, 0, 2));
  press(event(region, 2, 1));
  press(event(new Element(), 0, 1));
  await new Promise((done) => setImmediate(done));
  assert.deepEqual(bridge.calls.map((call) => call.cmd), ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
});

describe('listen', () => {
  test('registers through the event family and delivers { event, payload } until unlistened', async () => {
    bridge.answer('plugin:event|listen', (args) => args.handler);
    const seen = [];
    const unlisten = await framework.listen('quit', (event) => seen.push(event));
    const { args } = bridge.calls[0];
    assert.equal(bridge.calls[0].cmd, 'plugin:event|listen');
    assert.equal(args.event, 'quit');
    assert.equal(typeof args.handler, 'number');
    bridge.dispatch('quit', null);
    bridge.dispatch('other', 1);
    await unlisten();
    bridge.dispatch('quit', null);
    assert.deepEqual(seen, [{ event: 'quit', payload: null }]);
    assert.deepEqual(bridge.calls[1], { cmd: 'plugin:event|unlisten', args: { event: 'quit', eventId: args.handler } });
  });

  test('a refused listen rejects and delivers nothing', async () => {
    bridge.answer('plugin:event|listen', new Error('Command plugin:event|listen not allowed by ACL'));
    await assert.rejects(framework.listen('quit', () => assert.fail('delivered')),
      (text) => text === 'Command plugin:event|listen not allowed by ACL');
    bridge.dispatch?.('quit', null);
  });
});

describe('fetch', () => {
  test('sends the request through the four HTTP commands and reads the body once', async () => {
    bridge.answer('plugin:http|fetch', 7);
    bridge.answer('plugin:http|fetch_send', { status: 200, statusText: 'OK', url: 'http://a.example/v5/x', headers: [['content-type', 'application/json']], rid: 8 });
    bridge.answer('plugin:http|fetch_read_body', Buffer.from(JSON.stringify({ code: 1, info: '成功' })).toString('base64'));
    const response = await framework.fetch('http://a.example/v5/x', {
      method: 'post',
      headers: { 'Content-Type': 'application/json', Authorization: '' },
      body: '{"a":1}',
      connectTimeout: 3000,
      proxy: { all: 'http://127.0.0.1:24567', http: 'http://127.0.0.1:24567', https: '' },
    });
    assert.equal(response.status, 200);
    assert.equal(response.ok, true);
    assert.equal(response.headers.get('Content-Type'), 'application/json');
    assert.deepEqual(await response.json(), { code: 1, info: '成功' });
    assert.deepEqual(bridge.calls, [
      {
        cmd: 'plugin:http|fetch',
        args: {
          clientConfig: {
            method: 'POST',
            url: 'http://a.example/v5/x',
            headers: [['Content-Type', 'application/json'], ['Authorization', '']],
            data: '{"a":1}',
            connectTimeout: 3000,
            proxy: { all: { url: 'http://127.0.0.1:24567' }, http: { url: 'http://127.0.0.1:24567' } },
          },
        },
      },
      { cmd: 'plugin:http|fetch_send', args: { rid: 7 } },
      { cmd: 'plugin:http|fetch_read_body', args: { rid: 8 } },
    ]);
  });

  test('a body cancelled unread is let go on the native side and cannot be read; a read one is not cancelled', async () => {
    bridge.answer('plugin:http|fetch', 7);
    bridge.answer('plugin:http|fetch_send', { status: 500, statusText: 'Internal Server Error', url: 'http://a.example/v5/x', headers: [], rid: 8 });
    const unread = await framework.fetch('http://a.example/v5/x');
    await unread.cancel();
    await unread.cancel();
    await assert.rejects(unread.text(), TypeError);
    bridge.answer('plugin:http|fetch_read_body', Buffer.from('{}').toString('base64'));
    const read = await framework.fetch('http://a.example/v5/x');
    await read.text();
    await read.cancel();
    assert.deepEqual(bridge.calls.map(({ cmd, args }) => [cmd, args.rid]), [
      ['plugin:http|fetch', undefined], ['plugin:http|fetch_send', 7], ['plugin:http|fetch_cancel', 8],
      ['plugin:http|fetch', undefined], ['plugin:http|fetch_send', 7], ['plugin:http|fetch_read_body', 8],
    ]);
  });

  test('an empty proxy address means no proxy, and a refusal rejects with its text', async () => {
    bridge.answer('plugin:http|fetch', new Error('url not allowed on the configured scope: ftp://a.example/'));
    await assert.rejects(framework.fetch('ftp://a.example/', { proxy: { all: '', http: '', https: '' } }),
      (text) => text === 'url not allowed on the configured scope: ftp://a.example/');
    assert.equal(bridge.calls[0].args.clientConfig.proxy, null);
    assert.equal(bridge.calls[0].args.clientConfig.data, null);
  });
});

test('shell open and the application version', async () => {
  bridge.answer('plugin:app|version', '3.0.6');
  await framework.open('https://www.korvane.example/');
  await framework.open('https://www.korvane.example/', 'firefox');
  assert.equal(await framework.getVersion(), '3.0.6');
  assert.deepEqual(bridge.calls, [
    { cmd: 'plugin:shell|open', args: { path: 'https://www.korvane.example/' } },
    { cmd: 'plugin:shell|open', args: { path: 'https://www.korvane.example/', with: 'firefox' } },
    { cmd: 'plugin:app|version', args: {} },
  ]);
});
