// The recharge, settings and account pages in the real executable under Xvfb, against the
// stand-in service, with screenshots of what a person sees kept as test artefacts; the settings
// page's download link ends up in the system browser.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { recordingBrowser, startXvfb } from '../support/harness.js';
import { startKorvane, until } from './shell_support.js';
import { LONG, click, startStandinOnBuildPorts } from './page_support.js';
import { ACCOUNT, BALANCE, TOKEN } from '../support/standin/catalog.js';

const DOWNLOAD_URL = 'https://www.korvane.example/download/korvane-3.1.0.exe';

let xvfb;
let standin;
let browser;
let app;
before(async () => {
  xvfb = await startXvfb();
  standin = await startStandinOnBuildPorts();
  browser = recordingBrowser();
});
after(async () => {
  await app?.stop();
  browser?.remove();
  await standin?.close();
  await xvfb?.stop();
});

const layerTitled = (title) =>
  `[...document.querySelectorAll('.layui-layer')].find((layer) => layer.querySelector('.layui-layer-title')?.textContent === ${JSON.stringify(title)})`;

test('recharge, settings and account pages as a signed-in user sees them', async () => {
  app = await startKorvane({ display: xvfb.display, name: 'recharge-settings', home: browser.home });
  await app.waitFor(`location.pathname === '/login'`, LONG);
  const linfo = JSON.stringify({ username: ACCOUNT.username, isagree: ['1'], phone_code: '', pcode: '' });
  await app.evaluate(`(() => {
    localStorage.setItem('token', ${JSON.stringify(TOKEN)});
    localStorage.setItem('linfo', ${JSON.stringify(linfo)});
    localStorage.setItem('activeIndex', 'chongzhi');
    location.reload();
  })()`);

  await app.waitFor(`location.pathname === '/chongzhi' && window.innerWidth === 900 && window.innerHeight === 506`, LONG);
  await app.waitFor(`document.querySelector('.balance')?.textContent === ${JSON.stringify(BALANCE)}`, LONG);
  assert.equal(await app.evaluate(`document.querySelector('.account').textContent`), '138****8000');
  await app.waitFor(`document.fonts.ready.then(() => document.fonts.check('16px iconfont', '\\ue63d'))`, LONG);
  await app.screenshot('chongzhi');

  await click(app, '.submitRecharge');
  await app.waitFor(`(() => { const image = document.querySelector('.qrImage'); return image?.complete && image.naturalWidth > 0; })()`, LONG);
  const order = standin.requests.find((request) => request.path === '/v5/payment/recharge');
  assert.deepEqual(JSON.parse(order.body), { price: 50, type: 1, src: 0 });
  await app.screenshot('chongzhi-qr');
  await click(app, '.layui-layer-setwin .layui-icon-close');
  await app.waitFor(`!(${layerTitled('在线充值')})`, LONG);

  // An accepted order without a QR code ends in its failure, not in a loading indicator for good.
  standin.answer('/v5/payment/recharge', { code: 1, info: '支付通道维护中', data: null });
  await click(app, '.submitRecharge');
  await app.waitFor(`!!document.querySelector('.layui-layer-msg')?.textContent.includes('支付通道维护中')`, LONG);
  await app.screenshot('chongzhi-order-failed');
  await app.waitFor(`!(${layerTitled('在线充值')}) && !document.querySelector('.layui-layer-msg')`, LONG);

  await click(app, '.paymentTypes .layui-radio-button:nth-child(3) .layui-btn');
  await app.waitFor(`!!(${layerTitled('对公信息')})?.querySelector('.payeeName')?.textContent`, LONG);
  await app.screenshot('chongzhi-bank');
  await click(app, '.bankButtons .layui-btn-danger');
  await app.waitFor(`!(${layerTitled('对公信息')})`, LONG);

  await click(app, '.menu .menuEntry:nth-child(5)');
  await app.waitFor(`location.pathname === '/set' && document.querySelector('.version')?.textContent === '当前版本:3.0.6'`, LONG);
  await app.screenshot('set');

  standin.answer('/v5/tool/check_version', { code: 1, data: { url: DOWNLOAD_URL } });
  await click(app, '.versionRow .layui-btn');
  await app.waitFor(`document.querySelector('.versionRow a.download')?.getAttribute('href') === ${JSON.stringify(DOWNLOAD_URL)}`, LONG);
  await app.screenshot('set-download');
  await click(app, '.versionRow a.download');
  await until(() => browser.opened().includes(DOWNLOAD_URL), 'the download link in the system browser', LONG.timeout);

  await app.evaluate(`document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/account')`);
  await app.waitFor(`location.pathname === '/account' && document.querySelector('.indexContent').innerText.trim() === '账号'`, LONG);
  await app.screenshot('account');
});

