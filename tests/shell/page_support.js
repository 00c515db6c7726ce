// What the end-to-end tests of the web interface in the real executable share: the stand-in
// service on the hosts that the build has baked in, and a person's clicks and typing.
import { startStandin } from '../support/standin/standin.js';

// A loaded machine may take long to start the web engine; the waits allow for it.
export const LONG = { timeout: 120000 };

const portOf = (host) => Number(host.slice(host.lastIndexOf(':') + 1));
const API_PORT = portOf(process.env.KORVANE_API_HOST ?? '127.0.0.1:30080');
const SITE_PORT = portOf(process.env.KORVANE_SITE_HOST ?? '127.0.0.1:30443');

// The suite runs in a network namespace of its own, where nothing else holds these ports.
export function startStandinOnBuildPorts() {
  return startStandin({ apiPort: API_PORT, sitePort: SITE_PORT });
}

// The dynamic-IP page that a login (`logIn`, which waits for the reload) opens, with a package
// chosen. The document before the reload may already have chosen the first package, stored, and
// been replaced before its extraction token came; the reloaded page keeps that choice and fetches
// no token, which the first connect then does. Either way the page ends with a package chosen.
export const dongtaiOpenedAfterLogin = (app) => app.waitFor(`location.pathname === '/dongtai'
  && JSON.parse(localStorage.getItem('dongtaiConfig') ?? '{}').mealtoken?.length > 0`, LONG);

// Where the element that the expression yields is on screen, waited for until it is laid out and
// no animation of it or of what holds it still runs: a dialog opens growing from half its size, and
// a click aimed at a button measured meanwhile lands beside it. Endless animations never settle.
async function centreOfElement(app, element) {
  return app.waitFor(`(() => {
    const target = ${element};
    const box = target?.getBoundingClientRect();
    if (!box || box.width === 0) return null;
    for (let e = target; e; e = e.parentElement) {
      const moving = e.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
      if (moving) return null;
    }
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  })()`, LONG);
}

export const centreOf = (app, selector) => centreOfElement(app, `document.querySelector(${JSON.stringify(selector)})`);

async function press(app, { x, y }) {
  const session = await app.page();
  for (const type of ['mousePressed', 'mouseReleased']) {
    await session.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }
}

export async function click(app, selector) {
  await press(app, await centreOf(app, selector));
}

// Clicks the visible element matching the selector whose text, trimmed, is `text`.
export async function clickText(app, selector, text) {
  await press(app, await centreOfElement(app, `[...document.querySelectorAll(${JSON.stringify(selector)})]
    .find((e) => e.textContent.trim() === ${JSON.stringify(text)} && e.getClientRects().length > 0)`));
}

// Picks `option` in the select of the form item labelled `label`, as a person does: the select
// opens on a click and the option is clicked in its drop-down.
export async function pick(app, label, option) {
  await press(app, await centreOfElement(app, `[...document.querySelectorAll('.layui-form-item')]
    .find((e) => e.querySelector('.layui-form-label')?.textContent.includes(${JSON.stringify(label)}))
    ?.querySelector('.layui-select')`));
  await clickText(app, '.layui-select-option', option);
}

export async function type(app, selector, text) {
  await click(app, selector);
  await (await app.page()).send('Input.insertText', { text });
}

// Fills the login form with the phone number and password, ticks the agreement, sends it, and
// waits for the document the login reloads into. The page shows the IP page before it reloads, so
// what a test does there could reach the document about to be replaced.
export async function logIn(app, { username, password }) {
  const loginDocument = await app.evaluate('performance.timeOrigin');
  await type(app, 'input[placeholder="请输入注册手机号"]', username);
  await type(app, 'input[placeholder="请输入密码"]', password);
  await click(app, '.agreementRow .layui-form-checkbox');
  await click(app, '.submitButton');
  await app.waitFor(`performance.timeOrigin > ${loginDocument} && document.readyState === 'complete'`, LONG);
}
