// Memory of the application idle on the main layout after a login, against a minimal Qt WebEngine
// view showing an empty page, both running at the same time on one virtual display: the summed
// proportional set size (PSS) of each program's processes, read a few times while both are idle.
// `--quick` reads once, only to show that it still works. Run through build/bench/app_memory,
// which gives it the build's paths and a network namespace of its own for the stand-in service.
import { readFileSync, readdirSync } from 'node:fs';

import { startApp, startXvfb } from '../tests/support/harness.js';
import { startKorvane, sleep } from '../tests/shell/shell_support.js';
import { LONG, logIn, startStandinOnBuildPorts } from '../tests/shell/page_support.js';
import { ACCOUNT } from '../tests/support/standin/catalog.js';

const quick = process.argv[2] === '--quick';
const READINGS = quick ? 1 : 5;
const SETTLE_MS = quick ? 1000 : 10000;

// Every process below `root`, itself included, from the parent links of /proc.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const tree = [];
  for (const pending = [root]; pending.length > 0;) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// The Chromium process kind ("renderer", "gpu-process", ...), "main" for the program itself.
function kindOf(pid) {
  const type = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').find((a) => a.startsWith('--type='));
  return type ? type.slice('--type='.length) : 'main';
}

// Summed PSS of the tree in KiB, and that sum by process kind.
function treePss(root) {
  let kib = 0;
  const kinds = {};
  for (const pid of processTree(root)) {
    try {
      const line = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n').find((l) => l.startsWith('Pss:'));
      const pss = Number(line.split(/\s+/)[1]);
      const kind = kindOf(pid);
      kinds[kind] = (kinds[kind] ?? 0) + pss;
      kib += pss;
    } catch {
      // the process ended meanwhile
    }
  }
  return { kib, kinds };
}

const mib = (kib) => (kib / 1024).toFixed(0);
const byKind = (kinds) => Object.entries(kinds).map(([kind, kib]) => `${kind} ${mib(kib)}`).join(', ');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const xvfb = await startXvfb();
const standin = await startStandinOnBuildPorts();
let app;
let reference;
try {
  app = await startKorvane({ display: xvfb.display, name: 'memory' });
  await app.waitFor(`location.pathname === '/login'`, LONG);
  await logIn(app, ACCOUNT);
  await app.waitFor(`location.pathname === '/dongtai' && window.innerWidth === 900`, LONG);
  reference = await startApp({ executable: process.env.KORVANE_MINIMAL_VIEW, display: xvfb.display, name: 'minimal-view' });
  await reference.page({ url: /^data:|^about:/ });
  await sleep(SETTLE_MS);

  const ours = [];
  const theirs = [];
  const ratios = [];
  for (let reading = 0; reading < READINGS; ++reading) {
    if (reading > 0) await sleep(2000);
    const a = treePss(app.pid);
    const b = treePss(reference.pid);
    ours.push(a.kib);
    theirs.push(b.kib);
    ratios.push(a.kib / b.kib);
    if (reading === 0) console.log(`MiB by process: application ${byKind(a.kinds)}; minimal view ${byKind(b.kinds)}`);
  }
  console.log(`summed PSS: application idle on the main layout ${mib(median(ours))} MiB; ` +
    `minimal view on an empty page ${mib(median(theirs))} MiB; median of ${READINGS} readings`);
  console.log(`ratio application / minimal view: ${median(ratios).toFixed(2)} (goal <= 1.2)`);
} finally {
  await reference?.stop();
  await app?.stop();
  await standin.close();
  await xvfb.stop();
}
