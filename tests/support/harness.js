// End-to-end harness: runs a Qt WebEngine executable under its own Xvfb and drives its page over
// the Chrome DevTools Protocol on Qt WebEngine's remote-debugging port.
//
//   import { startXvfb, startApp } from '../support/harness.js';
//
//   const xvfb = await startXvfb();               // free display picked by Xvfb itself
//   xvfb.display                                 // ":<n>"
//   await xvfb.stop();
//
//   const app = await startApp({
//     executable,                                // path of the program
//     display: xvfb.display,
//     args: [],                                  // program arguments
//     env: {},                                   // added to the environment
//     home, cwd,                                 // default: fresh temporary folders
//     name: 'login',                             // names screenshots and temporary folders
//   });
//   app.home, app.cwd, app.port                  // the temporary HOME, working folder, debugging port
//   app.stdout, app.stderr                       // lines printed so far, live arrays
//   await app.waitForLine(/text/, { stream: 'stdout', timeout: 60000 })
//   await app.page({ url: /^korvane:/ })         // CDP session of the first page target that matches
//                                                // (waits up to 90 s: a loaded machine starts slowly)
//   await app.evaluate('expression', { timeout }) // awaits promises; returns the value, throws the
//                                                // page's exception text (or after 30 s)
//   await app.waitFor('expression', { timeout }) // until the expression is truthy (60 s); returns its value
//   await app.screenshot('step')                 // PNG into $KORVANE_TEST_ARTIFACTS (default
//                                                // build/test-artifacts); returns the file path
//   await app.exited                             // { code, signal } once the process has ended
//   await app.stop()                             // ends the process (by its pid) and closes CDP;
//                                                // removes temporary folders it created unless
//                                                // { keepHome: true }
//
//   afterEach(checkPageErrors)                   // fails the test during which a page driven by it
//                                                // threw an exception that no page code caught
//
//   runOnce({ executable, display, args, env, home, cwd, timeout })
//                                                // runs a program to its end: { code, stdout, stderr }
//   await xdotool(display, ['search', ...])      // real X input and window look-ups: its output, '' when
//                                                // nothing was found
//
// Every test process is started with QTWEBENGINE_DISABLE_SANDBOX=1 (tests run as root, where
// Chromium's sandbox cannot work) and its own XDG folders under the temporary HOME.

import { execFile, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import WebSocket from 'ws';

const here = dirname(fileURLToPath(import.meta.url));
const ARTIFACTS = process.env.KORVANE_TEST_ARTIFACTS || resolve(here, '../../build/test-artifacts');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(probe, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Without -noreset the server starts anew each time its last client leaves, and drops a client
// that connects meanwhile: a program started right after the previous one ended would find no
// display.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise((done, fail) => {
    let text = '';
    let errors = '';
    child.stdio[2].on('data', (chunk) => { errors += chunk; });
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(text.trim());
    });
    child.once('exit', (code) => fail(new Error(`Xvfb ended with ${code}: ${errors}`)));
  });
  const exited = new Promise((done) => child.once('exit', done));
  return {
    display: `:${number}`,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

function testEnv({ display, home, env }) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, '.runtime'),
    TMPDIR: join(home, '.tmp'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...env,
  };
}

function prepareHome(home) {
  for (const sub of ['.local/share', '.config', '.cache', '.tmp']) mkdirSync(join(home, sub), { recursive: true });
  mkdirSync(join(home, '.runtime'), { recursive: true, mode: 0o700 });
}

function collectLines(stream, lines) {
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    lines.push(...parts);
  });
  stream.on('end', () => {
    if (rest) lines.push(rest);
  });
}

// Exceptions that no page code caught, from every page session, with where they were thrown.
const pageErrors = [];

export function checkPageErrors() {
  const errors = pageErrors.splice(0);
  if (errors.length) throw new Error(`uncaught page exception:\n${errors.join('\n')}`);
}

function describeException({ exceptionDetails: details }) {
  const thrown = details.exception?.description ?? details.exception?.value ?? details.text;
  return `${thrown} (${details.url || 'page'}:${details.lineNumber + 1}:${details.columnNumber + 1})`;
}

// A minimal CDP client on one target's WebSocket.
class Cdp {
  constructor(url) {
    this.socket = new WebSocket(url, { perMessageDeflate: false });
    this.next = 0;
    this.calls = new Map();
    this.opened = new Promise((done, fail) => {
      this.socket.once('open', done);
      this.socket.once('error', fail);
    });
    this.socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.method === 'Runtime.exceptionThrown') pageErrors.push(describeException(message.params));
      const call = this.calls.get(message.id);
      if (!call) return;
      this.calls.delete(message.id);
      if (message.error) call.fail(new Error(`${message.error.message} ${message.error.data || ''}`.trim()));
      else call.done(message.result);
    });
    this.socket.on('close', () => {
      for (const call of this.calls.values()) call.fail(new Error('the page connection closed'));
      this.calls.clear();
    });
  }

  async send(method, params = {}, { timeout = 30000 } = {}) {
    await this.opened;
    const id = ++this.next;
    return new Promise((done, fail) => {
      const timer = setTimeout(() => {
        this.calls.delete(id);
        fail(new Error(`${method} got no answer within ${timeout} ms`));
      }, timeout);
      this.calls.set(id, {
        done: (value) => { clearTimeout(timer); done(value); },
        fail: (error) => { clearTimeout(timer); fail(error); },
      });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  close() {
    this.socket.close();
  }
}

export async function startApp({
  executable,
  display,
  args = [],
  env = {},
  home,
  cwd,
  name = 'app',
} = {}) {
  const created = [];
  if (!home) {
    home = mkdtempSync(join(tmpdir(), `korvane-${name}-home-`));
    created.push(home);
  }
  if (!cwd) {
    cwd = mkdtempSync(join(tmpdir(), `korvane-${name}-cwd-`));
    created.push(cwd);
  }
  prepareHome(home);
  const port = await freePort();
  const child = spawn(resolve(executable), args, {
    cwd,
    env: testEnv({ display, home, env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env } }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = [];
  const stderr = [];
  collectLines(child.stdout, stdout);
  collectLines(child.stderr, stderr);
  const exited = new Promise((done) => child.once('close', (code, signal) => done({ code, signal })));
  let cdp = null;
  let shots = 0;
  // For the message of a failed wait.
  const state = () => {
    const running = child.exitCode === null && child.signalCode === null;
    const ended = running ? 'running' : `ended with ${child.exitCode ?? child.signalCode}`;
    return `program ${ended}; last output: ${[...stdout.slice(-3), ...stderr.slice(-5)].join(' | ')}`;
  };

  const app = {
    home,
    cwd,
    port,
    stdout,
    stderr,
    exited,
    pid: child.pid,

    async waitForLine(pattern, { stream = 'stdout', timeout = 60000 } = {}) {
      const lines = stream === 'stderr' ? stderr : stdout;
      const matches = (line) => (typeof pattern === 'string' ? line.includes(pattern) : pattern.test(line));
      try {
        return await until(() => lines.find(matches), { timeout, what: `${stream} line ${pattern}` });
      } catch (error) {
        error.message += ` (${state()})`;
        throw error;
      }
    },

    async page({ url = /^korvane:\/\//, timeout = 90000 } = {}) {
      if (cdp) return cdp;
      const target = await until(async () => {
        if (child.exitCode !== null) throw new Error(`the program ended: ${stderr.slice(-5).join('\n')}`);
        const response = await fetch(`http://127.0.0.1:${port}/json/list`);
        const targets = await response.json();
        return targets.find((t) => t.type === 'page' && url.test(t.url));
      }, { timeout, what: 'the page target' });
      const session = new Cdp(target.webSocketDebuggerUrl);
      // Also reports the exceptions thrown before the session began.
      await session.send('Runtime.enable');
      cdp = session;
      return cdp;
    },

    async evaluate(expression, { timeout = 30000 } = {}) {
      const session = await app.page();
      const { result, exceptionDetails } = await session.send('Runtime.evaluate', {
        expression,
        awaitPromise: true,
        returnByValue: true,
      }, { timeout });
      if (exceptionDetails) {
        const thrown = exceptionDetails.exception;
        throw new Error(thrown ? (thrown.value ?? thrown.description) : exceptionDetails.text);
      }
      return result.value;
    },

    // Each probe has a few seconds, so that one stalled evaluation does not use up the wait.
    async waitFor(expression, { timeout = 60000 } = {}) {
      try {
        return await until(() => app.evaluate(expression, { timeout: 5000 }), { timeout, what: expression });
      } catch (error) {
        error.message += ` (${state()})`;
        throw error;
      }
    },

    async screenshot(step) {
      const session = await app.page();
      const { data } = await session.send('Page.captureScreenshot', { format: 'png' });
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = join(ARTIFACTS, `${name}-${String(++shots).padStart(2, '0')}-${step}.png`);
      writeFileSync(file, Buffer.from(data, 'base64'));
      return file;
    },

    async stop({ keepHome = false } = {}) {
      if (cdp) cdp.close();
      cdp = null;
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
      }
      for (const folder of created) {
        if (keepHome && folder === home) continue;
        rmSync(folder, { recursive: true, force: true });
      }
    },
  };
  return app;
}

export async function runOnce({ executable, display, args = [], env = {}, home, cwd, timeout = 60000 }) {
  prepareHome(home);
  const child = spawn(resolve(executable), args, {
    cwd,
    env: testEnv({ display, home, env }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = [];
  const stderr = [];
  collectLines(child.stdout, stdout);
  collectLines(child.stderr, stderr);
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  const { code, signal } = await new Promise((done) => child.once('close', (c, s) => done({ code: c, signal: s })));
  clearTimeout(timer);
  return { code, signal, stdout, stderr };
}

// A stand-in for the system's browser, made the desktop's handler of web and mail addresses in a
// temporary home: every address it is asked to open lands in a file.
export function recordingBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'korvane-browser-home-'));
  const script = join(home, 'browser');
  const opened = join(home, 'opened');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(join(home, '.local/share/applications/korvane-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=test browser\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  writeFileSync(join(home, '.config/mimeapps.list'), '[Default Applications]\n' +
    ['http', 'https', 'mailto'].map((scheme) => `x-scheme-handler/${scheme}=korvane-test-browser.desktop\n`).join(''));
  return {
    home,
    opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => rmSync(home, { recursive: true, force: true }),
  };
}

export async function xdotool(display, args) {
  try {
    const { stdout } = await promisify(execFile)('xdotool', args, { env: { ...process.env, DISPLAY: display } });
    return stdout.trim();
  } catch (error) {
    if (error.code === 1) return '';  // nothing found
    throw error;
  }
}
