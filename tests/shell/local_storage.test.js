// Local storage outlives a killed program: the engine writes each change to disk within a second,
// not minutes later, so the records a customer changed (the last page, a page's settings and its
// connection record) are there when the program dies right after the change.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import { storedOnDisk } from '../support/local_storage_files.js';
import { startKorvane, until } from './shell_support.js';
import { LONG, click, logIn, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, TOKEN } from '../support/standin/catalog.js';

const CHANGED = ['activeIndex', 'jingtaiConfig', 'jingtaiCurChangeIp'];
// What the changes chose, from the stored texts: the page, its row and that row's IP. The
// connection record gains its sealed password a moment after the row is chosen.
const chosen = (texts) => ({
  activeIndex: texts.activeIndex,
  row: JSON.parse(texts.jingtaiConfig ?? '{}').id,
  ip: JSON.parse(texts.jingtaiCurChangeIp ?? '{}').ip,
});
// A second, on a machine as loaded as a test run makes it; the engine's own pace is minutes.
const ON_DISK_MS = 15000;

let xvfb;
let standin;
let home;
let app;
before(async () => {
  xvfb = await startXvfb();
  home = mkdtempSync(join(tmpdir(), 'korvane-storage-home-'));
  standin = await startStandinOnBuildPorts();
});
after(async () => {
  await app?.stop();
  await standin?.close();
  await xvfb?.stop();
  rmSync(home, { recursive: true, force: true });
});

const profileOf = (home) => join(home, '.local/share/com.korvane.app/webview');
const storedNow = async () =>
  chosen(await app.evaluate(`Object.fromEntries(${JSON.stringify(CHANGED)}.map((key) => [key, localStorage.getItem(key)]))`));

test('the records changed right before the program is killed are stored when it starts again', async () => {
  app = await startKorvane({ display: xvfb.display, name: 'storage-killed', home });
  await app.waitFor(`location.pathname === '/login' && !!document.querySelector('.submitButton')`, LONG);
  await logIn(app, ACCOUNT);
  // Half a second after it shows, the layout opens the stored page, which would take back a
  // menu click made before.
  await app.waitFor(`location.pathname === '/dongtai' && /^欢迎您！.+/.test(document.querySelector('.welcome')?.textContent.trim())`, LONG);
  // The engine writes the first changes of a session soon, whatever its pace, and later ones at
  // its pace: the changes below come after the login is on disk.
  const profile = profileOf(home);
  await until(() => storedOnDisk(profile).get('token') === TOKEN, 'the login on disk', LONG.timeout);
  await click(app, '.menuEntry:nth-child(2)');
  await app.waitFor(`location.pathname === '/jingtai' && !!document.querySelector('.staticIp .row')`, LONG);
  await click(app, '.staticIp .row');
  await app.waitFor(`JSON.parse(localStorage.getItem('jingtaiCurChangeIp')).ip !== '-.-.-.-'`, LONG);
  const changed = await storedNow();
  assert.deepEqual(changed, { activeIndex: 'jingtai', row: 201, ip: '198.51.100.10' });

  const onDisk = () => chosen(Object.fromEntries(storedOnDisk(profile)));
  await until(() => JSON.stringify(onDisk()) === JSON.stringify(changed), 'the changes on disk', ON_DISK_MS);
  process.kill(app.pid, 'SIGKILL');
  await app.exited;
  await app.stop();

  app = await startKorvane({ display: xvfb.display, name: 'storage-again', home });
  await app.waitFor(`location.pathname === '/jingtai' && !!document.querySelector('.staticIp .row')`, LONG);
  assert.deepEqual(await storedNow(), changed);
});
