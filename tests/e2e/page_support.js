// What the end-to-end tests of the web interface in the real executable share: the stand-in
// service on the hosts that the build has baked in, and a person's clicks and typing.
import { startStandin } from '../fixtures/standin/standin.js';

// A loaded machine may take long to start the web engine; the waits allow for it.
export const LONG = { timeout: 120000 };

const portOf = (host) => Number(host.slice(host.lastIndexOf(':') + 1));
const API_PORT = portOf(process.env.KORVANE_API_HOST ?? '127.0.0.1:30080');
const SITE_PORT = portOf(process.env.KORVANE_SITE_HOST ?? '127.0.0.1:30443');

// The suite runs in a network namespace of its own, where nothing else holds these ports.
export function startStandinOnBuildPorts() {
  return startStandin({ apiPort: API_PORT, sitePort: SITE_PORT });
}

// Where an element is on screen, waited for until it is laid out.
export async function centreOf(app, selector) {
  return app.waitFor(`(() => {
    const element = document.querySelector(${JSON.stringify(selector)});
    const box = element?.getBoundingClientRect();
    return box && box.width > 0 ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : null;
  })()`, LONG);
}

export async function click(app, selector) {
  const { x, y } = await centreOf(app, selector);
  const session = await app.page();
  for (const type of ['mousePressed', 'mouseReleased']) {
    await session.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  }
}

export async function type(app, selector, text) {
  await click(app, selector);
  await (await app.page()).send('Input.insertText', { text });
}

// Fills the login form with the phone number and password, ticks the agreement and sends it.
export async function logIn(app, { username, password }) {
  await type(app, 'input[placeholder="请输入注册手机号"]', username);
  await type(app, 'input[placeholder="请输入密码"]', password);
  await click(app, '.agreementRow .layui-form-checkbox');
  await click(app, '.submitButton');
}
