// What the end-to-end tests of the korvane executable share: a working folder with the core's
// files in place, the start of the program with shortened waits, and looks at its X windows.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach } from 'node:test';
import { promisify } from 'node:util';

import { CONFIG_YAML } from '../support/standin/coreFiles.js';
import { checkPageErrors, freePort, runOnce, startApp, xdotool } from '../support/harness.js';

const run = promisify(execFile);

afterEach(checkPageErrors);

export const KORVANE = process.env.KORVANE_APP;
export const STAND_IN_CORE = process.env.KVN_CORE;
assert.ok(KORVANE, 'KORVANE_APP names the korvane executable');

export const SHOW_DELAY_MS = 1500;
export const CORE_WAIT_MS = 1500;
// A loaded machine may take long to bring Qt WebEngine up.
export const START_TIMEOUT_MS = 90000;

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Polls until the probe gives a truthy value and returns it.
export async function until(probe, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export const invoke = (cmd, args) =>
  `window.__KORVANE_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`;
// Resolves with { value } or { error } instead of throwing, so refusals can be compared.
export const outcome = (cmd, args) =>
  `${invoke(cmd, args)}.then((value) => ({ value }), (error) => ({ error }))`;


// A working folder as a start after the first one finds it: the marker, so that nothing is
// downloaded, the configuration the file server hands out and, when given, the stand-in core as
// kvn.exe.
export function prepareWorkdir(name, { core = false } = {}) {
  const cwd = mkdtempSync(join(tmpdir(), `korvane-${name}-cwd-`));
  writeFileSync(join(cwd, '1.lock'), '');
  writeFileSync(join(cwd, 'config.yaml'), CONFIG_YAML);
  if (core) {
    assert.ok(STAND_IN_CORE, 'KVN_CORE names the stand-in core');
    copyFileSync(STAND_IN_CORE, join(cwd, 'kvn.exe'));
  } else {
    writeFileSync(join(cwd, 'kvn.exe'), '');
  }
  return cwd;
}

// Also removes the given folders when the program is stopped, the home kept on { keepHome: true }.
function removedOnStop(app, folders) {
  const stop = app.stop;
  app.stop = async (options) => {
    await stop(options);
    for (const folder of folders) {
      if (!(options?.keepHome && folder === app.home)) rmSync(folder, { recursive: true, force: true });
    }
  };
  return app;
}

// The working folder is removed when the program is stopped.
export async function startKorvane({ display, name, cwd = prepareWorkdir(name), home, env = {}, showDelayMs = SHOW_DELAY_MS }) {
  const app = await startApp({
    executable: KORVANE,
    display,
    name,
    home,
    cwd,
    env: { KORVANE_TEST_SHOW_DELAY_MS: String(showDelayMs), KORVANE_TEST_CORE_WAIT_MS: String(CORE_WAIT_MS), ...env },
  });
  return removedOnStop(app, [cwd]);
}

// Ending cores ends every kvn.exe of the user. Run as root, the program runs as a user of its
// own, in a home and working folder of that user, so that test runs and applications beside it
// end none of its cores and it ends none of theirs. Both folders are removed when it is stopped.
// A home kept from an earlier run (stopped with { keepHome: true }) is used again when given.
// `app.startAgain()` runs a second start beside it, as the same user, in the same home, to its end.
export async function startKorvaneAsOwnUser({ display, name, cwd, home, env = {}, showDelayMs = SHOW_DELAY_MS }) {
  if (process.geteuid() !== 0) {
    const app = await startKorvane({ display, name, cwd, home, env, showDelayMs });
    app.startAgain = () => runOnce({ executable: KORVANE, display, home: app.home, cwd: app.cwd, timeout: START_TIMEOUT_MS });
    return app;
  }
  const user = String(1000000 + process.pid);
  home ??= mkdtempSync(join(tmpdir(), `korvane-${name}-home-`));
  for (const sub of ['.local/share', '.config', '.cache', '.tmp', '.runtime']) mkdirSync(join(home, sub), { recursive: true });
  // A copy that the user can run wherever the build lies (a checkout may be closed to others).
  const executable = join(home, 'korvane');
  copyFileSync(KORVANE, executable);
  chmodSync(executable, 0o755);
  execFileSync('chown', ['-R', `${user}:${user}`, home, cwd]);
  const asUser = { executable: '/usr/bin/setpriv', args: ['--reuid', user, '--regid', user, '--clear-groups', executable] };
  const app = await startApp({
    ...asUser,
    display,
    name,
    home,
    cwd,
    env: { KORVANE_TEST_SHOW_DELAY_MS: String(showDelayMs), KORVANE_TEST_CORE_WAIT_MS: String(CORE_WAIT_MS), ...env },
  });
  app.startAgain = () => runOnce({ ...asUser, display, home, cwd, timeout: START_TIMEOUT_MS });
  return removedOnStop(app, [home, cwd]);
}

// Waits for the window's delayed show, which comes after the whole start-up.
export const shownAfterStart = (app) => app.waitForLine('所有内容加载完成，显示窗口', { timeout: START_TIMEOUT_MS });

// Lines printed after the first `from` lines, for looking only at what one call printed.
export const since = (lines, from) => lines.slice(from);

// The lines printed since `from`, once `last` is among them: the lines come through the output
// pipe, the answer over the page's connection, and a call's last line may still be on its way when
// its answer is in.
export const linesUpTo = (lines, from, last) =>
  until(() => since(lines, from).includes(last) && since(lines, from), `the line "${last}"`);

// Each expected line appears, in this order, with any other lines between them.
export function assertInOrder(lines, expected) {
  let at = 0;
  for (const line of lines) {
    if (at < expected.length && line === expected[at]) at += 1;
  }
  assert.equal(at, expected.length, `missing "${expected[at]}" in order among:\n${lines.join('\n')}`);
}

export function assertNothingPrinted(app, secrets) {
  for (const line of [...app.stdout, ...app.stderr]) {
    for (const secret of secrets) assert.ok(!line.includes(secret), `printed a secret: ${line}`);
  }
}

// The program's visible top-level windows with their sizes.
export async function visibleWindows(display, pid) {
  const ids = (await xdotool(display, ['search', '--onlyvisible', '--pid', String(pid)])).split('\n').filter(Boolean);
  const windows = [];
  for (const id of ids) {
    const shape = Object.fromEntries((await xdotool(display, ['getwindowgeometry', '--shell', id]))
      .split('\n').map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    windows.push({ id, x: shape.X, y: shape.Y, width: shape.WIDTH, height: shape.HEIGHT });
  }
  return windows;
}

// The main window is the one large window; the tray icon is a small one.
export async function mainWindowVisible(app, display) {
  return (await visibleWindows(display, app.pid)).some((w) => w.width >= 200 && w.height >= 200);
}

const INTERNET_SETTINGS = 'Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings';

// The values of the system-proxy store of the program run in `home`.
export function systemProxy(home) {
  const file = join(home, '.local/share/korvane/registry/HKEY_CURRENT_USER.json');
  if (!existsSync(file)) return {};
  const values = JSON.parse(readFileSync(file, 'utf8'))[INTERNET_SETTINGS] ?? {};
  return Object.fromEntries(Object.entries(values).map(([name, { data }]) => [name, data]));
}

// Stand-in cores started for this home: their command line names its .kvn folder.
export function coresOf(home) {
  const cores = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readlinkSync(`/proc/${pid}/exe`).endsWith('/kvn.exe')) continue;
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(join(home, '.kvn'))) cores.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return cores;
}

export { xdotool };

// An XEmbed tray host in the bottom right corner, away from the window, which the system puts at
// the top left.
export function startTrayer(display) {
  return spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32',
    '--SetDockType', 'false', '--transparent', 'false'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
}

// Whether the window lies in another program's window, as a tray icon in its host, rather than on
// the screen itself; a window gone meanwhile lies nowhere.
async function embedded(display, window) {
  try {
    const { stdout } = await run('xwininfo', ['-display', display, '-id', window.id, '-tree']);
    const root = /Root window id: (0x[0-9a-f]+)/.exec(stdout)?.[1];
    const parent = /Parent window id: (0x[0-9a-f]+)/.exec(stdout)?.[1];
    return Boolean(root && parent && parent !== root);
  } catch {
    return false;
  }
}

// The tray icon: the program's small visible window embedded in the tray host. The icon's tooltip,
// shown once the pointer has rested on it, is a small window of the program as well.
export const trayIcon = (display, app) => until(async () => {
  for (const window of await visibleWindows(display, app.pid)) {
    if (window.width > 0 && window.width < 100 && window.height < 100 && (await embedded(display, window))) return window;
  }
  return null;
}, 'the tray icon');

// A window's pixels as the screen shows them.
export async function windowPixels(display, window) {
  const { stdout } = await run('import', ['-display', display, '-window', window.id, '-depth', '8', 'rgb:-'],
    { encoding: 'buffer', maxBuffer: 1 << 20 });
  return stdout.toString('base64');
}

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// The tray icon's pixels with nothing over it: the pointer leaves it, so that the tooltip it shows
// after a rest on the icon goes, and no other window of the program covers any of it.
export async function trayIconPixels(display, app) {
  await xdotool(display, ['mousemove', '0', '0']);
  const icon = await trayIcon(display, app);
  await until(async () => !(await visibleWindows(display, app.pid)).some((w) => w.id !== icon.id && overlap(w, icon)),
    'the tray icon uncovered');
  return windowPixels(display, icon);
}

// The tray menu is the program's one window of a menu's height.
export const isTrayMenu = (window) => window.height >= 40 && window.height < 200;

// Opens the tray menu with `clicks` quick clicks of the mouse button on the icon, at the fractions
// `at` of its width and height (its middle unless given); the menu's window.
export async function openTrayMenu(display, app, button = 1, clicks = 1, at = [0.5, 0.5]) {
  const icon = await trayIcon(display, app);
  await xdotool(display, ['mousemove', '--window', icon.id, String(Math.floor(icon.width * at[0])),
    String(Math.floor(icon.height * at[1])), 'click', '--repeat', String(clicks), '--delay', '50', String(button)]);
  return until(async () => (await visibleWindows(display, app.pid))
    .find(isTrayMenu), 'the tray menu');
}

// Chooses the tray menu's item at `position` (1 = first) with the keyboard, as a person could;
// `opened` gets the menu's window first.
export async function chooseTrayItem(display, app, position, opened = async () => {}) {
  await opened(await openTrayMenu(display, app));
  await xdotool(display, ['key', ...Array(position).fill('Down'), 'Return']);
}

// A GET of `url` through the HTTP proxy at `proxy` (host:port): the status and the body.
export function getThrough(proxy, url) {
  const [host, port] = proxy.split(':');
  return new Promise((resolve, reject) => {
    const request = http.request({ host, port: Number(port), path: url, headers: { Host: new URL(url).host } }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(parts).toString() }));
    });
    request.once('error', reject);
    request.end();
  });
}

// Debian's tinyproxy on loopback, logging every connection; with `user` it asks for these
// credentials, with `bind` its outgoing connections come from that address.
export async function startTinyproxy({ port, user, password, bind } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'korvane-tinyproxy-'));
  port ??= await freePort();
  const log = join(folder, 'tinyproxy.log');
  writeFileSync(join(folder, 'tinyproxy.conf'), [
    `Port ${port}`, 'Listen 127.0.0.1', 'Allow 127.0.0.1', 'Timeout 30', ...(user ? [`BasicAuth ${user} ${password}`] : []),
    ...(bind ? [`Bind ${bind}`] : []), 'LogLevel Connect', `LogFile "${log}"`, 'DisableViaHeader Yes', '',
  ].join('\n'));
  const child = spawn('tinyproxy', ['-d', '-c', join(folder, 'tinyproxy.conf')], { stdio: 'ignore' });
  const exited = new Promise((done) => child.once('exit', done));
  await until(() => new Promise((done) => {
    const probe = http.request({ host: '127.0.0.1', port, method: 'OPTIONS', path: '/' }, () => done(true));
    probe.once('error', () => done(false));
    probe.end();
  }), 'tinyproxy');
  return {
    port,
    log: () => readFileSync(log, 'utf8'),
    async stop() {
      child.kill('SIGKILL');
      await exited;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
