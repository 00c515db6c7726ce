// The login page and the main layout in the real executable under Xvfb, against the stand-in
// service: a person's login, with screenshots of both screens kept as test artefacts.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startXvfb } from '../support/harness.js';
import { startKorvane } from './shell_support.js';
import { LONG, logIn, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, TOKEN } from '../support/standin/catalog.js';

let xvfb;
let standin;
let app;
before(async () => {
  xvfb = await startXvfb();
  standin = await startStandinOnBuildPorts();
});
after(async () => {
  await app?.stop();
  await standin?.close();
  await xvfb?.stop();
});

test('a login against the stand-in service lands on the main layout at 900 x 506', async () => {
  app = await startKorvane({ display: xvfb.display, name: 'pages' });

  await app.waitFor(`location.pathname === '/login' && window.innerWidth === 414 && window.innerHeight === 660`, LONG);
  await app.waitFor(`document.fonts.ready.then(() => document.querySelector('.loginFooter').textContent === '版本：3.0.6')`, LONG);
  await app.screenshot('login');

  await logIn(app, ACCOUNT);

  await app.waitFor(`location.pathname === '/dongtai' && !!document.querySelector('.indexLeft')`, LONG);
  await app.waitFor(`window.innerWidth === 900 && window.innerHeight === 506`, LONG);
  await app.waitFor(`document.querySelector('.versionFooter').textContent === '当前版本:3.0.6.100'`, LONG);
  assert.equal(await app.evaluate(`localStorage.getItem('token')`), TOKEN);
  assert.equal(await app.evaluate(`document.querySelector('.welcome').textContent`), '欢迎您！138****8000');

  const login = standin.requests.find((request) => request.path === '/v5/sign/login');
  assert.ok(login, 'sign/login reached the stand-in');
  assert.equal(login.headers.authorization, '');
  const body = JSON.parse(login.body);
  assert.equal(body.username, ACCOUNT.username);
  assert.equal(body.password, ACCOUNT.password);
  await app.waitFor(`document.fonts.ready.then(() => document.fonts.check('20px iconfont', '\\ue9ab'))`, LONG);
  await app.screenshot('layout');
});
