// The demo as a newcomer meets it: `bash scripts/run` in the built tree on a virtual display, with
// nothing to rebuild, started, closed and started again. After the restart the dynamic-IP page
// connects with the extraction token it stored, the contact images of the stand-in's web site load,
// a second run meanwhile only hands over to the running window, the tray icon sits in the tray host
// the demo started, and a web link opens in a browser that runs as root.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';

import { runOnce, startApp, startXvfb, xdotool } from '../support/harness.js';
import { START_TIMEOUT_MS, invoke, trayIcon, until } from './shell_support.js';
import { LONG, click, clickText, dongtaiOpenedAfterLogin, logIn } from './page_support.js';
import { ACCOUNT } from '../support/standin/catalog.js';

const SOURCE = resolve(import.meta.dirname, '../..');
const BUILD = process.env.KORVANE_BUILD_DIR;
assert.ok(BUILD, 'KORVANE_BUILD_DIR names the built tree');
// The run starts the application by its real path.
const APPLICATION = join(realpathSync(BUILD), 'src/korvane');
const RUN = { executable: '/bin/bash', args: [join(SOURCE, 'scripts/run')], cwd: SOURCE };
const ENV = { KORVANE_BUILD_DIR: BUILD, KORVANE_TEST_CORE_WAIT_MS: '1500' };
const STANDIN_API = `http://${process.env.KORVANE_API_HOST ?? '127.0.0.1:30080'}`;

let xvfb;
let home;
let demo;
before(async () => {
  xvfb = await startXvfb();
  home = mkdtempSync(join(tmpdir(), 'korvane-demo-home-'));
});
after(async () => {
  // A run ends with its application.
  const korvane = demo && applicationOf(demo);
  if (korvane) process.kill(korvane.pid, 'SIGTERM');
  await demo?.stop();
  await xvfb?.stop();
  rmSync(home, { recursive: true, force: true });
});

// The running processes with their parent and command line.
function processes() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.push({ pid: Number(pid), parent, args: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The application that a run started, once it runs.
const applicationOf = (run) => processes().find(({ parent, args }) => parent === run.pid && args[0] === APPLICATION);

// The build steps a run printed: nothing but the check of the source folders, which always runs.
function assertNothingBuilt(lines) {
  assert.ok(lines.includes('ninja: no work to do.'), `the run built something:\n${lines.join('\n')}`);
  const steps = lines.filter((line) => /^\[\d+\/\d+\] /.test(line) && !line.endsWith('Re-checking globbed directories...'));
  assert.deepEqual(steps, []);
}

const executableTime = () => statSync(APPLICATION).mtimeMs;

function startDemo(name) {
  return startApp({ ...RUN, display: xvfb.display, home, name, env: ENV });
}

// Closes the window as the program's own exit path does, which ends the application and with it
// the run, its stand-in service and its tray host.
async function closeDemo() {
  await demo.evaluate(`setTimeout(() => ${invoke('tray_close')}, 0), true`);
  const { code } = await demo.exited;
  assert.equal(code, 0);
  await demo.stop();
  demo = null;
}

const stored = (key) => demo.evaluate(`JSON.parse(localStorage.getItem(${JSON.stringify(key)}) ?? 'null')`);
const standinRequests = () => fetch(`${STANDIN_API}/__standin/requests`).then((reply) => reply.json());

// The dynamic-IP page in the main layout, laid out with its packages.
const DONGTAI_SHOWN = `location.pathname === '/dongtai' && window.innerWidth === 900 && window.innerHeight === 506
  && document.querySelectorAll('.packages .row').length === 2 && document.fonts.ready.then(() => true)`;

async function connectAndDisconnect() {
  await click(demo, '.bottom .layui-btn-primary');
  await demo.waitFor(`document.querySelector('.status').textContent.includes('当前ip : 198.51.100.77')`, LONG);
  assert.equal(await demo.evaluate(`document.querySelector('.yuanqiu').textContent.trim()`), '点击断开');
  await click(demo, '.yuanqiu');
  await demo.waitFor(`document.querySelector('.yuanqiu').textContent.trim() === '点击连接'`, LONG);
}

test('the demo runs twice without building, keeps its tokens, images, tray, browser and one instance', async () => {
  const built = executableTime();

  demo = await startDemo('demo-first');
  await demo.waitFor(`location.pathname === '/login' && !!document.querySelector('.submitButton')`, { timeout: START_TIMEOUT_MS });
  assertNothingBuilt(demo.stdout);
  await logIn(demo, ACCOUNT);
  await dongtaiOpenedAfterLogin(demo);
  await demo.waitFor(DONGTAI_SHOWN, LONG);
  // The first connect fetches the extraction token when the page has none yet.
  await connectAndDisconnect();
  const { apitoken } = await stored('dongtaiConfig');
  assert.match(apitoken, /^ext/);
  await closeDemo();

  demo = await startDemo('demo-again');
  await demo.waitFor(DONGTAI_SHOWN, { timeout: START_TIMEOUT_MS });
  assertNothingBuilt(demo.stdout);
  assert.equal(executableTime(), built);
  assert.equal((await stored('dongtaiConfig')).apitoken, apitoken);

  // The stored token is taken as it is, and the restarted stand-in still knows it.
  await connectAndDisconnect();
  const requests = await standinRequests();
  assert.deepEqual(requests.filter((request) => request.path === '/v5/member/dongtai/get_token'), []);
  assert.match(requests.find((request) => request.path === '/apis_get2.html').query, new RegExp(`^token=${apitoken}&`));
  assert.equal(await demo.evaluate(`document.body.innerText.includes('Err:')`), false);

  // A second run meanwhile says so in one line, starts no stand-in (which would find its ports
  // taken and say so), and its application hands over to the running one and ends.
  const korvane = applicationOf(demo);
  const again = await runOnce({ ...RUN, display: xvfb.display, home, env: ENV, timeout: START_TIMEOUT_MS });
  assert.equal(again.code, 0, again.stderr.join('\n'));
  assert.deepEqual(again.stdout, ['run: the demo already runs; its window is brought forward']);
  assert.deepEqual(again.stderr, []);
  await demo.waitForLine('App instance already running');
  assert.equal(applicationOf(demo).pid, korvane.pid);

  // The contact images come from the stand-in's web site over HTTPS.
  await clickText(demo, '.layui-btn', '联系客服');
  await demo.waitFor(`(() => {
    const images = [...document.querySelectorAll('.popover img')];
    return images.length === 2 && images.every((image) => image.complete && image.naturalWidth === 200);
  })()`, LONG);

  await trayIcon(xvfb.display, korvane);

  // As root the web site opens in Chromium without its sandbox, through the demo's opener; anyone
  // else has the system's browser.
  if (process.geteuid() === 0) {
    await clickText(demo, '.layui-btn', '官网');
    const browser = await until(() => processes().find(({ args }) => args.includes('--no-sandbox')
      && args.some((arg) => arg.includes('/data.apps/jump?apptoken=')) && !args.some((arg) => arg.startsWith('--type='))),
    'the browser', LONG.timeout);
    try {
      await until(() => xdotool(xvfb.display, ['search', '--onlyvisible', '--class', 'chromium']), 'the browser\'s window', LONG.timeout);
    } finally {
      process.kill(browser.pid, 'SIGKILL');
    }
  }
  await closeDemo();
});
