// Measures the browser build against the native tool: run times of the
// WebAssembly tool under node (real file system) and in the page (in
// memory), the page's peak memory for a 64 MiB archive, and the whole page
// on a real-sized archive (100 MiB in 28,000 files) and on 20,000 stored
// files: the time from the pick to a ready download against the native run,
// the longest stretch the page's main thread was busy up to the tree's first
// layout, and the browser's peak memory against the archive and its output;
// then, on the real-sized archive, the peak memory of replacing one file,
// and of adding one (the tables grow, and everything behind them moves),
// against that of the extraction before it. Each goal ends its line with
// "goal met" or "GOAL MISSED" (and the exit status is then 1).
//
//   node web/measure.mjs [--runs N] [--memory-only] [--page-only] [--pack-only]
//
// Needs what web/test builds: build/kalderex, the archive writer in
// build/bench/workload and the site in build-web/site (KALDEREX_SITE names
// another, to measure another build of the page).
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {BrowserMemory, LaunchChromium, ServeSite} from './harness.mjs';

const Root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const Native = path.join(Root, 'build/kalderex');
const Wasm = path.join(Root, 'build-web/kalderex.js');
const Workload = path.join(Root, 'build/bench/workload/kalderex_bench_workload');
const Site = process.env.KALDEREX_SITE || path.join(Root, 'build-web/site');
const MiB = 1024 * 1024;
const runsAt = process.argv.indexOf('--runs');
const Runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;
const MemoryOnly = process.argv.includes('--memory-only');
const PackOnly = process.argv.includes('--pack-only');
const PageOnly = process.argv.includes('--page-only') || PackOnly;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalderex-measure-'));

// A deterministic stream of bytes: text of a small vocabulary, or noise.
function Filler(size, seed, text) {
  const words = ['ship', 'academy', 'cadet', 'warp', 'shield', 'phaser', 'sector', 'mission',
    'orbit', 'bridge', 'engine', 'report', 'the', 'of', 'to', 'and'];
  const bytes = Buffer.alloc(size);
  let state = seed >>> 0 || 1;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0);
  if (!text) {
    const noise = Buffer.alloc(size + 3);
    for (let i = 0; i < size; i += 4) noise.writeUInt32LE(next(), i);
    return noise.subarray(0, size);
  }
  for (let i = 0; i < size;) {
    const word = words[next() % words.length] + (next() % 9 === 0 ? '.\r\n' : ' ');
    i += bytes.write(word, i, 'latin1');
  }
  return bytes;
}

function MakeArchive(name, files, mode) {
  const tree = path.join(scratch, name + '-tree');
  for (const [relative, bytes] of files) {
    fs.mkdirSync(path.dirname(path.join(tree, relative)), {recursive: true});
    fs.writeFileSync(path.join(tree, relative), bytes);
  }
  const archive = path.join(scratch, name + '.ARC');
  execFileSync(Workload, [tree, archive, mode]);
  fs.rmSync(tree, {recursive: true, force: true});
  return archive;
}

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Seconds of one whole run in a fresh, empty folder, standard output to
// /dev/null.
function TimeRun(command, archive) {
  const work = fs.mkdtempSync(path.join(scratch, 'work-'));
  const started = process.hrtime.bigint();
  const result = spawnSync(command[0], [...command.slice(1), archive],
      {cwd: work, stdio: ['ignore', 'ignore', 'inherit']});
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  fs.rmSync(work, {recursive: true, force: true});
  if (result.status !== 0) throw new Error(`${command.join(' ')} ${archive}: ${result.status}`);
  return seconds;
}

// The page's run: the tool's own time in the worker (callMain); the time
// from the pick to the zip's download being ready; the longest task of the
// page's main thread from the pick until the tree is laid out (the longest
// the page could not answer the user); and the browser's peak memory above
// what it held with the page loaded. With a replacement (a file of the
// tree's, by its name, or a new one, added at the top level), then the peak
// of packing it into the archive.
async function PageRun(browser, port, archive, replacement = null) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.longestTask = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
    }).observe({type: 'longtask', buffered: true});
    const Wrapped = window.Worker;
    window.Worker = function (...args) {
      const worker = new Wrapped(...args);
      worker.addEventListener('message', (event) => {
        if (event.data.type === 'ran') {
          window.kalderexSeconds = event.data.seconds;
          window.ranAt = performance.now();
        }
      });
      return worker;
    };
  });
  await page.goto(`http://127.0.0.1:${port}/`, {waitUntil: 'load'});
  await new Promise((resolve) => setTimeout(resolve, 500));
  const pid = browser.process().pid;
  const baseline = BrowserMemory(pid);
  let peak = baseline;
  const sampler = setInterval(() => (peak = Math.max(peak, BrowserMemory(pid))), 20);
  await page.evaluate(() => {
    window.longestTask = 0;
    const input = document.getElementById('archive-input');
    input.addEventListener('change', () => (window.pickedAt = performance.now()), {capture: true});
    new MutationObserver(() => {
      if (!document.getElementById('download-button').disabled && !window.readyAt) {
        window.readyAt = performance.now();
      }
    }).observe(document.getElementById('download-button'), {attributes: true});
    new MutationObserver(() => {
      if (!window.treeAt) window.treeAt = performance.now();
    }).observe(document.getElementById('tree'), {childList: true});
  });
  const input = await page.$('#archive-input');
  await input.uploadFile(archive);
  await page.waitForFunction(() => window.readyAt && window.treeAt, {timeout: 300_000, polling: 50});
  // The tree's first layout is the frame after it was filled; long tasks
  // are reported a little after they end.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
    requestAnimationFrame(() => setTimeout(resolve, 300)))));
  clearInterval(sampler);
  peak = Math.max(peak, BrowserMemory(pid));
  const times = await page.evaluate(() => ({seconds: window.kalderexSeconds,
    ready: (window.readyAt - window.pickedAt) / 1000, longestTask: window.longestTask,
    tree: window.treeAt - window.ranAt}));
  let packPeak = null;
  if (replacement) {
    packPeak = BrowserMemory(pid);
    const packing = setInterval(() => (packPeak = Math.max(packPeak, BrowserMemory(pid))), 20);
    await (await page.$('#replace-files')).uploadFile(replacement);
    await page.waitForFunction(() => !document.getElementById('pack-button').disabled);
    await page.click('#pack-button');
    await page.waitForFunction(() => /Exit status|could not|out of memory|stopped/.test(
        document.getElementById('pack-result').innerText), {timeout: 300_000, polling: 50});
    clearInterval(packing);
    packPeak = Math.max(packPeak, BrowserMemory(pid));
    const said = await page.evaluate(() => document.getElementById('pack-result').innerText);
    if (!/Exit status 0/.test(said)) throw new Error('the packing failed: ' + said);
  }
  await page.close();
  return {...times, baseline, peak, packPeak};
}

let missed = false;
function Goal(met) {
  missed ||= !met;
  return met ? 'goal met' : 'GOAL MISSED';
}

// The bytes of everything a native run leaves (the tree and the log).
function OutputSize(archive) {
  const work = fs.mkdtempSync(path.join(scratch, 'out-'));
  execFileSync(Native, [archive], {cwd: work, stdio: 'ignore'});
  let total = 0;
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(file);
      else total += fs.statSync(file).size;
    }
  };
  walk(work);
  fs.rmSync(work, {recursive: true, force: true});
  return total;
}

const smallFiles = [];
for (let i = 0; i < 2000; ++i) {
  smallFiles.push([`G${i % 20}/F${i}.DAT`, Filler(1024 + (i * 37) % 7168, i + 1, i % 2 === 0)]);
}
const workloads = [
  ['2,000 small files, stored', MakeArchive('SMALL', smallFiles, 'stored')],
  ['16 MiB compressed', MakeArchive('PACKED', [['TEXT.DAT', Filler(16 * MiB, 7, true)]], 'compressed')],
  ['64 MiB stored', MakeArchive('STORED', [['BIG.DAT', Filler(64 * MiB, 9, false)]], 'stored')],
];

// The real-sized archive: 28,000 files in 28 folders, 100 MiB in all, text
// and noise by turns, compressed as the game's archives are.
function RealSized() {
  const files = [];
  const average = Math.floor(133 * MiB / 28000);
  for (let i = 0; i < 28000; ++i) {
    files.push([`D${i % 28}/F${i}.DAT`, Filler(average / 2 + (i * 7919) % average, i + 3, i % 4 === 0)]);
  }
  return MakeArchive('REAL', files, 'compressed');
}

const server = await ServeSite(Site);
const browser = await LaunchChromium(scratch);
const port = server.address().port;
try {
  if (!MemoryOnly && !PageOnly) {
    console.log(`median of ${Runs} runs each; node and native include process start`);
    console.log('workload                     native    node (ratio)     page tool (ratio)');
    for (const [what, archive] of workloads) {
      const native = [];
      const node = [];
      for (let i = 0; i < Runs; ++i) {
        native.push(TimeRun([Native], archive));
        node.push(TimeRun(['node', '--no-experimental-fetch', Wasm], archive));
      }
      const page = [];
      for (let i = 0; i < Math.min(Runs, 3); ++i) page.push((await PageRun(browser, port, archive)).seconds);
      const n = Median(native);
      const w = Median(node);
      const p = Median(page);
      console.log(`${what.padEnd(28)} ${n.toFixed(3)} s  ${w.toFixed(3)} s (${(w / n).toFixed(1)}x)  ` +
          `${p.toFixed(3)} s (${(p / n).toFixed(1)}x)`);
    }
  }
  if (!PageOnly) {
    const large = workloads[2][1];
    const memory = await PageRun(browser, port, large);
    console.log(`page, ${(fs.statSync(large).size / MiB).toFixed(1)} MiB archive: browser memory ` +
        `${(memory.baseline / MiB).toFixed(0)} MiB loaded, peak ${(memory.peak / MiB).toFixed(0)} MiB, ` +
        `${((memory.peak - memory.baseline) / MiB).toFixed(0)} MiB for the run ` +
        `(${((memory.peak - memory.baseline) / fs.statSync(large).size).toFixed(1)}x the archive)`);
  }
  if (!MemoryOnly) {
    const wholePages = [
      ['real-sized archive of 28,000 files', RealSized()],
      ['20,000 stored files', MakeArchive('MANY', Array.from({length: 20000}, (_, i) =>
        [`M${i % 40}/F${i}.DAT`, Filler(256 + (i * 131) % 3840, i + 5, i % 2 === 0)]), 'stored')],
    ];
    for (const [what, archive] of PackOnly ? [] : wholePages) {
      const size = fs.statSync(archive).size;
      const output = OutputSize(archive);
      const native = [];
      for (let i = 0; i < Runs; ++i) native.push(TimeRun([Native], archive));
      const runs = [];
      for (let i = 0; i < Math.min(Runs, 3); ++i) runs.push(await PageRun(browser, port, archive));
      const n = Median(native);
      const ready = Median(runs.map((run) => run.ready));
      const longest = Math.max(...runs.map((run) => run.longestTask));
      const treeShown = Math.max(...runs.map((run) => run.tree));
      const memory = Math.max(...runs.map((run) => run.peak - run.baseline));
      console.log(`page, ${what}: ${(size / MiB).toFixed(1)} MiB archive ` +
          `(${(output / MiB).toFixed(1)} MiB out): download ready after ${ready.toFixed(2)} s ` +
          `(native ${n.toFixed(2)} s, ${(ready / n).toFixed(2)}x; ${Goal(ready <= 1.5 * n)}); ` +
          `longest main-thread task up to the tree's layout ${longest.toFixed(0)} ms ` +
          `(${Goal(longest <= 200)}); tree shown ${treeShown.toFixed(0)} ms after the run; ` +
          `browser memory for the run ${(memory / MiB).toFixed(0)} MiB ` +
          `(${(memory / (size + output)).toFixed(2)}x the archive and its output)`);
    }
    // Replacing one file of the real-sized archive (F5.DAT, unique in its
    // tree, a few bytes changed), and adding one at its top level.
    const changed = path.join(scratch, 'F5.DAT');
    fs.writeFileSync(changed, 'a changed file\r\n');
    const added = path.join(scratch, 'ADDED.TXT');
    fs.writeFileSync(added, 'a new file\r\n');
    for (const [what, file] of [['replacing', changed], ['adding', added]]) {
      const packed = await PageRun(browser, port, wholePages[0][1], file);
      const extraction = packed.peak - packed.baseline;
      const packing = packed.packPeak - packed.baseline;
      console.log(`page, ${what} one file ${what === 'adding' ? 'to' : 'of'} the ${(fs.statSync(wholePages[0][1]).size / MiB).toFixed(1)} ` +
          `MiB archive: browser memory ${(packing / MiB).toFixed(0)} MiB at the peak, against ` +
          `${(extraction / MiB).toFixed(0)} MiB for its extraction (${(packing / extraction).toFixed(2)}x; ` +
          `${Goal(packing <= 2 * extraction)})`);
    }
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}
if (missed) process.exitCode = 1;
