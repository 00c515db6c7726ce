// The tray of the korvane executable under Xvfb with an XEmbed tray host (trayer): its menu, the
// "quit" event for the page, and the in-use and default icons.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import {
  START_TIMEOUT_MS, assertInOrder, chooseTrayItem, isTrayMenu, linesUpTo, mainWindowVisible, openTrayMenu, outcome, shownAfterStart, since, sleep,
  startKorvane, startTrayer, trayIcon as trayIconOf, trayIconPixels, until, visibleWindows, windowPixels, xdotool,
} from './shell_support.js';

const MENU_REFERENCE = process.env.TRAY_MENU_REFERENCE;
const here = dirname(fileURLToPath(import.meta.url));
const ARTIFACTS = process.env.KORVANE_TEST_ARTIFACTS || resolve(here, '../../build/test-artifacts');
const run = promisify(execFile);

let xvfb;
let trayer;
before(async () => {
  xvfb = await startXvfb();
  trayer = startTrayer(xvfb.display);
});
after(async () => {
  trayer?.kill();
  await xvfb?.stop();
});

const trayIcon = (app) => trayIconOf(xvfb.display, app);
const pixels = (window) => windowPixels(xvfb.display, window);
const openMenu = (app, button) => openTrayMenu(xvfb.display, app, button);

// A picture of a window for a person to look at, beside the harness's screenshots.
async function capture(window, step) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await run('import', ['-display', xvfb.display, '-window', window.id, join(ARTIFACTS, `tray-${step}.png`)]);
}

// The picture of a plain Qt menu with these labels, taken once the menu has been drawn.
async function referenceMenu(labels, step) {
  const reference = spawn(MENU_REFERENCE, labels, { env: { ...process.env, DISPLAY: xvfb.display }, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await new Promise((painted, failed) => {
      reference.stdout.on('data', (text) => text.toString().includes('painted') && painted());
      reference.once('exit', (code) => failed(new Error(`the reference menu ended with ${code}`)));
    });
    const menu = await until(async () => (await visibleWindows(xvfb.display, reference.pid))[0], 'the reference menu');
    await capture(menu, step);
    return await pixels(menu);
  } finally {
    reference.kill();
  }
}

// A menu is mapped before it is drawn: waits until its picture is the expected one.
const showsPicture = (menu, picture, what) => until(async () => (await pixels(menu)) === picture, what);

// Closes the open menu with Escape and waits until it has left the screen.
async function closeMenu(app) {
  await xdotool(xvfb.display, ['key', 'Escape']);
  await until(async () => !(await visibleWindows(xvfb.display, app.pid)).some(isTrayMenu),
    'the closed menu');
}

// Chooses the menu's item at `position` (1 = first) with the keyboard, as a person could.
const chooseMenuItem = (app, position) => chooseTrayItem(xvfb.display, app, position, (menu) => capture(menu, `menu-${position}`));

describe('the tray with a tray host', () => {
  let app;
  let images;
  before(async () => {
    images = mkdtempSync(join(tmpdir(), 'korvane-tray-images-'));
    mkdirSync(join(images, 'icons'));
    app = await startKorvane({ display: xvfb.display, name: 'tray', env: { KORVANE_TEST_TRAY_IMAGE_DIR: images } });
    await shownAfterStart(app);
    await app.waitFor('!!window.__KORVANE_INTERNALS__', { timeout: START_TIMEOUT_MS });
  });
  after(async () => {
    await app?.stop();
    rmSync(images, { recursive: true, force: true });
  });

  test('the tray is built without a failure', async () => {
    await trayIcon(app);
    assert.ok(!app.stderr.some((l) => l.startsWith('Failed to build tray icon')), app.stderr.join('\n'));
  });

  test('the menu shows "显示", "隐藏" and "退出" on a left and on a right click', async () => {
    // The same labels in a plain Qt menu of the same style and fonts give the same picture;
    // the labels in another order do not.
    const expected = await referenceMenu(['显示', '隐藏', '退出'], 'menu-reference');
    assert.ok(expected !== await referenceMenu(['隐藏', '显示', '退出'], 'menu-reordered'));

    await showsPicture(await openMenu(app, 1), expected, 'the three labels in this order on a left click');
    await closeMenu(app);
    await showsPicture(await openMenu(app, 3), expected, 'the three labels in this order on a right click');
    await closeMenu(app);
  });

  test('the menu items\' ids are show, hide and quit, in this order', async () => {
    await until(() => mainWindowVisible(app, xvfb.display), 'the shown window');
    await app.screenshot('window-before-menu');

    let from = app.stdout.length;
    await chooseMenuItem(app, 2);
    await app.waitForLine('hide menu item was clicked');
    await until(async () => !(await mainWindowVisible(app, xvfb.display)), 'the hidden window');
    assert.ok(!since(app.stdout, from).includes('tray_show called'));

    from = app.stdout.length;
    await chooseMenuItem(app, 1);
    await app.waitForLine('Got window reference');
    assertInOrder(since(app.stdout, from), ['show menu item was clicked', 'tray_show called', 'Got window reference']);
    await until(() => mainWindowVisible(app, xvfb.display), 'the shown window');
  });

  test('a double click opens the menu as a click does, and it stays open', async () => {
    // Clicks on one spot, each within the double-click time of the one before, make one sequence,
    // and the last step clicked the icon's middle a moment ago: these two clicks land near its top
    // edge, so that they begin a sequence of their own, as a person's would.
    const from = app.stdout.length;
    await openTrayMenu(xvfb.display, app, 1, 2, [0.5, 0.1]);
    await xdotool(xvfb.display, ['key', 'Down', 'Return']);
    await until(() => since(app.stdout, from).includes('show menu item was clicked'), 'the chosen item');
  });

  test('quit shows the window and then reaches the page\'s listener of "quit"', async () => {
    await app.evaluate(`(() => {
      window.__events = [];
      window.__KORVANE_INTERNALS__.onEvent((event, payload) => window.__events.push({ event, payload }));
      return window.__KORVANE_INTERNALS__.invoke('plugin:event|listen', { event: 'quit', handler: 1 });
    })()`);
    await chooseMenuItem(app, 2);
    await until(async () => !(await mainWindowVisible(app, xvfb.display)), 'the hidden window');

    const from = app.stdout.length;
    await chooseMenuItem(app, 3);
    await app.waitForLine('quit menu item was clicked');
    assertInOrder(since(app.stdout, from), ['tray_show called', 'Got window reference', 'quit menu item was clicked']);
    assert.deepEqual(await app.waitFor('window.__events.length && window.__events'), [{ event: 'quit', payload: null }]);
    assert.equal(await mainWindowVisible(app, xvfb.display), true);
    assert.equal(app.exited && (await Promise.race([app.exited.then(() => 'ended'), sleep(300).then(() => 'running')])),
      'running', 'quit in the tray does not end the program');
  });

  test('tray_set_icon_use shows the in-use icon, and falls back to the default without the file', async () => {
    const iconPixels = () => trayIconPixels(xvfb.display, app);
    const standard = await iconPixels();

    copyFileSync(resolve(here, '../../icons/tray-use.ico'), join(images, 'icons/tray-use.ico'));
    let from = app.stdout.length;
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_use')), { value: null });
    assert.deepEqual(await linesUpTo(app.stdout, from, '托盘图标更新成功'), ['图标文件加载成功', '托盘图标更新成功']);
    await until(async () => (await iconPixels()) !== standard, 'the in-use icon on screen');

    from = app.stdout.length;
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_default')), { value: null });
    assert.deepEqual(await linesUpTo(app.stdout, from, '回退图标设置成功'), ['使用默认窗口图标作为回退', '回退图标设置成功']);
    await until(async () => (await iconPixels()) === standard, 'the default icon on screen');

    rmSync(join(images, 'icons/tray-use.ico'));
    from = app.stdout.length;
    let errors = app.stderr.length;
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_use')), { value: null });
    assert.deepEqual(await linesUpTo(app.stdout, from, '回退图标设置成功'), ['使用默认窗口图标作为回退', '回退图标设置成功']);
    const missing = await until(() => since(app.stderr, errors)[0], 'the failure line');
    assert.match(missing, /^图标文件加载失败: .*No such file/);

    writeFileSync(join(images, 'icons/tray-use.ico'), 'not an icon');
    from = app.stdout.length;
    errors = app.stderr.length;
    assert.deepEqual(await app.evaluate(outcome('tray_set_icon_use')), { value: null });
    assert.deepEqual(await linesUpTo(app.stdout, from, '回退图标设置成功'), ['使用默认窗口图标作为回退', '回退图标设置成功']);
    assert.match(await until(() => since(app.stderr, errors)[0], 'the failure line'), /^图标文件加载失败: ./);
    assert.equal(await iconPixels(), standard);
  });

  test('tray_close closes the window and so ends the program', async () => {
    // The page may go away before its answer to the evaluation comes back.
    await app.evaluate(`${outcome('tray_close')}; true`).catch(() => null);
    const { code } = await app.exited;
    assert.equal(code, 0);
  });
});
