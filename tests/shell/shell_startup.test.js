// The korvane executable under Xvfb without a tray host: start-up, the dial port and the relay,
// the refusals of the command handler, and a second start.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { runOnce, startApp, startXvfb } from '../support/harness.js';
import {
  KORVANE, START_TIMEOUT_MS, assertInOrder, assertNothingPrinted, mainWindowVisible, outcome, invoke,
  prepareWorkdir, shownAfterStart, since, startKorvane, until,
} from './shell_support.js';

const PASSWORD = 'pw-e2e-Зk9%"secret';
// Long enough to see the window hidden before it is shown, also on a loaded machine.
const SHOW_DELAY_MS = 4000;

let xvfb;
before(async () => { xvfb = await startXvfb(); });
after(async () => { await xvfb?.stop(); });

describe('a start without a tray host', () => {
  let app;
  let hiddenBeforeShow;
  before(async () => {
    app = await startKorvane({ display: xvfb.display, name: 'startup', showDelayMs: SHOW_DELAY_MS });
    await app.waitForLine('代理服务器启动任务已创建', { timeout: START_TIMEOUT_MS });
    const hidden = !(await mainWindowVisible(app, xvfb.display));
    hiddenBeforeShow = hidden && !app.stdout.includes('所有内容加载完成，显示窗口');
    await app.waitFor('!!window.__KORVANE_INTERNALS__', { timeout: START_TIMEOUT_MS });
  });
  after(async () => {
    assertNothingPrinted(app, [PASSWORD]);
    await app?.stop();
  });

  test('prints the start-up lines in order and shows the hidden window after the delay', async () => {
    assert.equal(hiddenBeforeShow, true, 'the window is hidden until the delayed show');
    await shownAfterStart(app);
    assertInOrder(app.stdout, ['应用启动中...', '隐藏初始窗口', '准备启动代理服务器', '代理服务器启动任务已创建',
      '所有内容加载完成，显示窗口']);
    await until(() => mainWindowVisible(app, xvfb.display), 'the shown window');
  });

  test('without a tray host the tray is reported missing and start-up still completes', async () => {
    const line = await app.waitForLine(/^Failed to build tray icon: ./, { stream: 'stderr', timeout: START_TIMEOUT_MS });
    assert.ok(line);
    await shownAfterStart(app);
    const from = app.stderr.length;
    const out = app.stdout.length;
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_use')), { value: null });
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_default')), { value: null });
    assert.deepEqual(since(app.stderr, from), ['未找到托盘图标引用，可能托盘尚未初始化']);
    assert.ok(!since(app.stdout, out).some((l) => l.includes('图标')), 'the default icon command prints nothing');
  });

  test('the web engine\'s own start-up report stays off standard error', async () => {
    await shownAfterStart(app);
    const engine = app.stderr.filter((line) => /^qt\.webenginecontext|^(GL Type|Surface Type|Init Parameters):/.test(line));
    assert.deepEqual(engine, []);
  });

  test('get_dial_port answers the relay\'s port, and a request through it reaches a loopback server', async () => {
    const listening = await app.waitForLine(/^Listening on 127\.0\.0\.1:\d+$/, { timeout: START_TIMEOUT_MS });
    const port = await app.evaluate(invoke('get_dial_port'));
    assert.equal(port, Number(listening.split(':')[1]));
    assert.equal(await app.evaluate(invoke('get_dial_port')), port);

    const target = createServer((req, res) => res.end(`reached ${req.url}`));
    target.listen(0, '127.0.0.1');
    await once(target, 'listening');
    try {
      const address = `127.0.0.1:${target.address().port}`;
      const req = request({ host: '127.0.0.1', port, path: `http://${address}/through-relay`, headers: { host: address } });
      req.end();
      const [res] = await once(req, 'response');
      let body = '';
      for await (const chunk of res) body += chunk;
      assert.equal(body, `reached http://${address}/through-relay`);
      await app.waitForLine(`Connecting to target: ${address}`);
    } finally {
      target.close();
    }
  });

  test('tray_show brings a minimised window back, not left always on top', async () => {
    const window = (command) => invoke(`plugin:window|${command}`, { label: 'korvane' });
    await app.evaluate(window('minimize'));
    await until(() => app.evaluate(window('is_minimized')), 'the minimised window');
    const from = app.stdout.length;
    const errors = app.stderr.length;
    assert.deepEqual(await app.evaluate(outcome('tray_show')), { value: null });
    assert.deepEqual(since(app.stdout, from), ['tray_show called', 'Got window reference']);
    assert.deepEqual(since(app.stderr, errors), []);
    await until(() => mainWindowVisible(app, xvfb.display), 'the restored window');
    assert.equal(await app.evaluate(window('is_minimized')), false);
    assert.equal(await app.evaluate(window('is_always_on_top')), false);
  });

  test('a command name differing in case or by a blank is not found', async () => {
    assert.deepEqual(await app.evaluate(outcome('Set_proxy', {})), { error: 'Command Set_proxy not found' });
    assert.deepEqual(await app.evaluate(outcome('set_proxy ', {})), { error: 'Command set_proxy  not found' });
  });

  test('set_proxy refuses bad arguments at the first bad key and runs nothing', async () => {
    const good = { ip: '203.0.113.9', port: '1080', uname: 'user', passwd: PASSWORD, mode: 1, dialtype: 'socks5' };
    const without = (key) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== key));
    const error = (key, reason) => `invalid args \`${key}\` for command \`set_proxy\`: ${reason}`;
    const cases = [
      [{ ...good, port: 1080 }, error('port', 'invalid type: integer `1080`, expected a string')],
      [without('dialtype'), error('dialtype', 'command set_proxy missing required key dialtype')],
      [without('ip'), error('ip', 'command set_proxy missing required key ip')],
      [{ ...good, ip: null }, error('ip', 'invalid type: null, expected a string')],
      [{ ...good, uname: ['user'] }, error('uname', 'invalid type: sequence, expected a string')],
      [{ ...good, passwd: { text: 'x' } }, error('passwd', 'invalid type: map, expected a string')],
      [{ ...good, dialtype: true }, error('dialtype', 'invalid type: boolean `true`, expected a string')],
      [{ ...good, mode: -1 }, error('mode', 'invalid value: integer `-1`, expected u32')],
      [{ ...good, mode: 1.5 }, error('mode', 'invalid type: floating point `1.5`, expected u32')],
      [{ ...good, mode: '1' }, error('mode', 'invalid type: string "1", expected u32')],
      [{ ...good, mode: 4294967296 }, error('mode', 'invalid value: integer `4294967296`, expected u32')],
      [{ ...good, mode: 1e21 }, error('mode', 'invalid type: floating point `1e21`, expected u32')],
    ];
    const from = app.stdout.length;
    for (const [args, expected] of cases) {
      assert.deepEqual(await app.evaluate(outcome('set_proxy', args)), { error: expected }, JSON.stringify(args));
    }
    assert.ok(!since(app.stdout, from).some((l) => l.startsWith('ip:') || l.startsWith('1.')), 'no connect step ran');
  });

  test('a second start hands over to the running one and ends with exit code 0, whatever its temporary folder', async () => {
    const otherTmp = mkdtempSync(join(tmpdir(), 'korvane-second-tmp-'));
    const cases = [['the same temporary folder', {}], ['another temporary folder', { TMPDIR: otherTmp }]];
    try {
      for (const [name, env] of cases) {
        const from = app.stdout.length;
        const cwd = prepareWorkdir('second');
        const second = await runOnce({ executable: KORVANE, display: xvfb.display, home: app.home, cwd, env, timeout: START_TIMEOUT_MS });
        rmSync(cwd, { recursive: true, force: true });
        assert.equal(second.code, 0, name);
        assert.ok(!second.stdout.includes('应用启动中...'), `${name}: the second start does not start up`);
        await until(() => since(app.stdout, from).includes('Got window reference'), `${name}: the hand-over`);
        assertInOrder(since(app.stdout, from), ['App instance already running', 'tray_show called', 'Got window reference']);
      }
    } finally {
      rmSync(otherTmp, { recursive: true, force: true });
    }
  });
});

test('a start whose application cannot be built prints one line and ends with exit code 101', async () => {
  const home = mkdtempSync(join(tmpdir(), 'korvane-unbuildable-home-'));
  const cwd = prepareWorkdir('unbuildable');
  try {
    // A folder where the single-instance socket belongs: the socket can be neither reached nor
    // created, so the application cannot be built. Its name is the identifier and a digest of the
    // user's data folder, in the temporary folder.
    const digest = createHash('sha256').update(join(home, '.local/share/com.korvane.app')).digest('hex').slice(0, 16);
    mkdirSync(join(home, '.tmp', `com.korvane.app-${digest}`), { recursive: true });
    const result = await runOnce({ executable: KORVANE, display: xvfb.display, home, cwd, timeout: START_TIMEOUT_MS });
    assert.equal(result.code, 101);
    assert.equal(result.stderr.filter((l) => l.startsWith('error while running korvane application: ')).length, 1,
      result.stderr.join('\n'));
    assert.deepEqual(result.stdout, []);
  } finally {
    for (const folder of [home, cwd]) rmSync(folder, { recursive: true, force: true });
  }
});

test('QT_LOGGING_RULES brings the web engine\'s start-up report back for debugging', async () => {
  const app = await startKorvane({ display: xvfb.display, name: 'engine-log', env: { QT_LOGGING_RULES: 'qt.webenginecontext=true' } });
  try {
    assert.ok(await app.waitForLine(/^qt\.webenginecontext: /, { stream: 'stderr', timeout: START_TIMEOUT_MS }));
  } finally {
    await app.stop();
  }
});

// Each round's instance ends as a crash ends it, so its socket stays behind for the next round.
test('four starts at once with one home folder leave one instance; the others hand over and exit 0', async () => {
  const home = mkdtempSync(join(tmpdir(), 'korvane-together-home-'));
  const cwd = prepareWorkdir('together');
  const started = [];
  try {
    for (let round = 1; round <= 10; round += 1) {
      const starts = await Promise.all([1, 2, 3, 4].map((n) => startApp({
        executable: KORVANE, display: xvfb.display, name: `together-${round}-${n}`, home, cwd,
      })));
      started.push(...starts);
      const ended = new Map();
      for (const start of starts) start.exited.then((result) => ended.set(start, result));
      await until(() => starts.every((start) => ended.has(start) || start.stdout.includes('应用启动中...')),
        `round ${round}: every start settled`, START_TIMEOUT_MS);

      const running = starts.filter((start) => !ended.has(start));
      assert.equal(running.length, 1, `round ${round}: ${running.length} instances run`);
      for (const start of starts.filter((one) => ended.has(one))) {
        assert.deepEqual(ended.get(start), { code: 0, signal: null }, `round ${round}: ${start.stderr.join('\n')}`);
        assert.deepEqual(start.stdout, [], `round ${round}: a handed-over start does not start up`);
      }
      const [instance] = running;
      await until(() => instance.stdout.filter((line) => line === 'App instance already running').length === 3,
        `round ${round}: three hand-overs`, START_TIMEOUT_MS);
      process.kill(instance.pid, 'SIGKILL');
      await instance.exited;
    }
  } finally {
    for (const start of started) await start.stop();
    for (const folder of [home, cwd]) rmSync(folder, { recursive: true, force: true });
  }
});
