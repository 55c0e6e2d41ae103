// The page in headless Chromium: an archive goes into the file input, the
// run streams its console, and the downloaded zip must hold exactly the tree
// and the log that the native tool leaves for the same archive.
//
//   node --test web/browser-test.mjs
//
// Environment: KALDEREX_SITE (the built site, default build-web/site),
// KALDEREX_NATIVE (the native tool, default build/kalderex), KALDEREX_WORKLOAD
// (the archive writer, default build/bench/workload/kalderex_bench_workload),
// KALDEREX_SCREENSHOT (where the screenshot of the sample run goes, default
// build-web/screenshot.png), CHROMIUM (default /usr/bin/chromium).
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {unzipSync} from 'fflate';

import {LaunchChromium, ServeSite} from './harness.mjs';

const Root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const Site = process.env.KALDEREX_SITE || path.join(Root, 'build-web/site');
const Native = process.env.KALDEREX_NATIVE || path.join(Root, 'build/kalderex');
const Workload = process.env.KALDEREX_WORKLOAD ||
    path.join(Root, 'build/bench/workload/kalderex_bench_workload');
const Screenshot = process.env.KALDEREX_SCREENSHOT || path.join(Root, 'build-web/screenshot.png');
const Chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const MiB = 1024 * 1024;

// Every directory ("name/", empty) and file below root, as the zip lists it.
function ListTree(root, prefix = '', tree = new Map()) {
  for (const entry of fs.readdirSync(path.join(root, prefix), {withFileTypes: true})) {
    const relative = prefix + entry.name;
    if (entry.isDirectory()) {
      tree.set(relative + '/', Buffer.alloc(0));
      ListTree(root, relative + '/', tree);
    } else {
      tree.set(relative, fs.readFileSync(path.join(root, relative)));
    }
  }
  return tree;
}

// The native run in the page's layout: the archive in a folder of its own,
// the tool in an empty folder beside it, on ../NAME.
function NativeRun(archive, name) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalderex-native-'));
  fs.copyFileSync(archive, path.join(scratch, name));
  const work = path.join(scratch, 'work');
  fs.mkdirSync(work);
  let status = 0;
  try {
    execFileSync(Native, ['../' + name], {cwd: work, stdio: ['ignore', 'ignore', 'inherit']});
  } catch (error) {
    if (error.status === null) throw error;
    status = error.status;
  }
  const tree = ListTree(work);
  fs.rmSync(scratch, {recursive: true, force: true});
  return {status, tree};
}

function SortedEntries(map) {
  return [...map.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

function ExpectSameTree(zipped, native) {
  const unzipped = new Map(Object.entries(zipped).map(([name, bytes]) => [name, Buffer.from(bytes)]));
  assert.deepEqual([...unzipped.keys()].sort(), [...native.keys()].sort());
  for (const [name, bytes] of SortedEntries(native)) {
    assert.ok(bytes.equals(unzipped.get(name)), `${name} differs from the native run's`);
  }
}

let server;
let browser;
let scratch;

before(async () => {
  for (const needed of [path.join(Site, 'index.html'), Native, Chromium]) {
    assert.ok(fs.existsSync(needed), `missing ${needed}: build the site and the native tool first`);
  }
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalderex-browser-'));
  server = await ServeSite(Site);
  browser = await LaunchChromium(scratch);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

// Opens the page, puts the archive into the file input and waits for the
// end of the run.
async function RunPage(archive) {
  const page = await browser.newPage();
  await page.setViewport({width: 900, height: 1000});
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('requestfailed', (request) => problems.push('request failed: ' + request.url()));
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.protocol !== 'blob:' && url.hostname !== '127.0.0.1') problems.push('outside: ' + url);
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`, {waitUntil: 'load'});
  const input = await page.$('#archive-input');
  await input.uploadFile(archive);
  await page.waitForFunction(
      () => !document.getElementById('download-button').disabled ||
          /this page takes archives/.test(document.getElementById('status').textContent),
      {timeout: 120_000});
  const shown = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    meaning: document.getElementById('meaning').textContent,
    console: document.getElementById('console').textContent,
    tree: document.getElementById('tree').innerText,
    download: !document.getElementById('download-button').disabled,
  }));
  return {page, shown, problems};
}

// Clicks "Download zip" and reads the file Chromium saves.
async function DownloadZip(page) {
  const folder = fs.mkdtempSync(path.join(scratch, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  await page.click('#download-button');
  const deadline = Date.now() + 60_000;
  for (;;) {
    const done = fs.readdirSync(folder).filter((name) => name.endsWith('.zip'));
    if (done.length === 1) return unzipSync(fs.readFileSync(path.join(folder, done[0])));
    assert.ok(Date.now() < deadline, 'no download');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// An archive of one directory, ".", holding stored entries: the header, the
// name table, the block with its entries, then the data back to back.
function StoredArchive(entries) {
  const long = (value) => {
    const bytes = Buffer.alloc(4);
    bytes.writeInt32BE(value);
    return bytes;
  };
  const name = (bytes) => Buffer.concat([Buffer.from([bytes.length]), bytes]);
  const tables = [long(1), long(0), long(0), long(0), name(Buffer.from('.')), long(entries.length),
    long(0), long(0), long(0)];
  const tablesSize = Buffer.concat(tables).length +
      entries.reduce((sum, entry) => sum + 17 + entry.name.length, 0);
  let offset = tablesSize;
  for (const entry of entries) {
    tables.push(name(entry.name), long(32), long(offset), long(entry.data.length), long(0));
    offset += entry.data.length;
  }
  return Buffer.concat([...tables, ...entries.map((entry) => entry.data)]);
}

function Copy(from, name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes ?? fs.readFileSync(from));
  return file;
}

test('the sample archive: the zip holds the native tree and log', async () => {
  const archive = path.join(Root, 'examples/SAMPLE.ARC');
  const native = NativeRun(archive, 'SAMPLE.ARC');
  assert.equal(native.status, 0);
  const {page, shown, problems} = await RunPage(Copy(archive, 'SAMPLE.ARC'));
  assert.equal(shown.status, 'complete');
  assert.match(shown.console, /^■ Opening \.\.\/SAMPLE\.ARC\.\.\. successful$/m);
  assert.match(shown.console, /\n■ Clearing up and closing files\.\.\. complete\n$/);
  assert.doesNotMatch(shown.console, /\r/);
  assert.match(shown.tree, /MISSION\.TXT/);
  ExpectSameTree(await DownloadZip(page), native.tree);
  fs.mkdirSync(path.dirname(Screenshot), {recursive: true});
  await page.screenshot({path: Screenshot, fullPage: true});
  assert.deepEqual(problems, []);
  await page.close();
});

// Without the mouse: Tab reaches the drop zone, and Enter or Space there
// opens the input's chooser. And a dropped file: the drop zone takes it
// like the input.
test('the keyboard opens the chooser, and a dropped archive runs too', async () => {
  const archive = Copy(path.join(Root, 'examples/SAMPLE.ARC'), 'SAMPLE.ARC');
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, {waitUntil: 'load'});
  await page.bringToFront();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'archive-input');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'drop-zone');
  await page.evaluate(() => {
    window.choosers = 0;
    const input = document.getElementById('archive-input');
    input.addEventListener('click', (event) => {
      event.preventDefault();  // no dialog: only counted
      window.choosers += 1;
    });
  });
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => window.choosers), 2);

  const bytes = [...fs.readFileSync(archive)];
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(content)], 'DROPPED.ARC'));
    const zone = document.getElementById('drop-zone');
    zone.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, bytes);
  await page.waitForFunction(
      () => document.getElementById('status').textContent === 'complete' &&
          /Opening \.\.\/DROPPED\.ARC\.\.\. successful/.test(
              document.getElementById('console').textContent),
      {timeout: 60_000});
  await page.close();
});

test('a truncated archive: the partial file and the log, and the abort in words', async () => {
  const whole = fs.readFileSync(path.join(Root, 'examples/SAMPLE.ARC'));
  // Cut in the middle of DATA\SHIPS.TXT's compressed data (bytes 929 to 1396).
  const archive = Copy(null, 'CUT.ARC', whole.subarray(0, 1229));
  const native = NativeRun(archive, 'CUT.ARC');
  assert.equal(native.status, 100);
  const partial = native.tree.get('DATA/SHIPS.TXT');
  assert.ok(partial.length > 0 && partial.length < 828, `partial file of ${partial.length} bytes`);
  const {page, shown, problems} = await RunPage(archive);
  assert.equal(shown.status, 'Runtime error 100 at ReadByte');
  assert.match(shown.meaning, /the archive ended early/);
  assert.match(shown.console, /\n  Decompressing\.\.\. Runtime error 100 at ReadByte\.\n$/);
  ExpectSameTree(await DownloadZip(page), native.tree);
  assert.ok(native.tree.has('KALDEREX.LOG'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('an archive above 256 MiB is refused before it is read', async () => {
  const archive = path.join(scratch, 'HUGE.ARC');
  fs.closeSync(fs.openSync(archive, 'w'));
  fs.truncateSync(archive, 256 * MiB + 1);  // sparse: nothing is written
  const {page, shown} = await RunPage(archive);
  assert.match(shown.status, /^HUGE\.ARC is 256\.0 MiB .*: this page takes archives up to 256 MiB/);
  assert.equal(shown.download, false);
  assert.equal(shown.console, '');
  await page.close();
});

test('a 64 MiB archive: the zip equals the native tree', {skip: !fs.existsSync(Workload) &&
    'the archive writer is not built'}, async () => {
  const tree = fs.mkdtempSync(path.join(scratch, 'tree-'));
  const large = Buffer.alloc(64 * MiB);
  for (let i = 0; i < large.length; i += 4) large.writeUInt32LE((i * 2654435761) >>> 0, i);
  fs.writeFileSync(path.join(tree, 'BIG.DAT'), large);
  fs.mkdirSync(path.join(tree, 'EMPTY'));
  const archive = path.join(scratch, 'LARGE.ARC');
  execFileSync(Workload, [tree, archive, 'stored']);
  const native = NativeRun(archive, 'LARGE.ARC');
  assert.equal(native.status, 0);
  assert.ok(native.tree.has('EMPTY/'));
  const {page, shown} = await RunPage(archive);
  assert.equal(shown.status, 'complete');
  ExpectSameTree(await DownloadZip(page), native.tree);

  // Stopped while it copies the large file, whose line the console already
  // shows (it streams): the worker ends and nothing is left to download.
  const again = path.join(scratch, 'AGAIN.ARC');
  fs.copyFileSync(archive, again);
  await (await page.$('#archive-input')).uploadFile(again);
  await page.waitForFunction(() => !document.getElementById('stop-button').disabled &&
      document.getElementById('console').textContent.includes('Extracting .\\BIG.DAT... '),
  {polling: 'mutation'});
  await page.click('#stop-button');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const stopped = await page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    download: !document.getElementById('download-button').disabled,
  }));
  assert.deepEqual(stopped, {status: 'Stopped.', download: false});
  await page.close();
});

// The archive's own name is the one the page uses for its working folder.
test('names from the archive: glyphs on the console, UTF-8 names in the zip', async () => {
  const archive = Copy(null, 'tree', StoredArchive([
    {name: Buffer.from('\x81BER.TXT', 'latin1'), data: Buffer.from('\u00fc')},
    {name: Buffer.from('\x1B[2J\x01', 'latin1'), data: Buffer.from('escape')},
  ]));
  const native = NativeRun(archive, 'tree');
  assert.equal(native.status, 0);
  assert.ok(native.tree.has('\u00fcBER.TXT'));
  const {page, shown} = await RunPage(archive);
  assert.equal(shown.status, 'complete');
  assert.match(shown.console, /^■ Opening \.\.\/tree\.\.\. successful$/m);
  assert.match(shown.console, /^Extracting \.\\\u00fcBER\.TXT\.\.\. finished$/m);
  assert.match(shown.console, /^Extracting \.\\\u2190\[2J\u263A\.\.\. finished$/m);
  assert.doesNotMatch(shown.console, /\x1B/);
  ExpectSameTree(await DownloadZip(page), native.tree);
  await page.close();
});

// In memory, Emscripten reports a path through a file as EACCES (creating)
// or ENOENT (opening); the tool's code is Linux's, 3, as natively.
test('an output path through a file ends the run with 3, as natively', async () => {
  const archive = Copy(null, 'THROUGH.ARC', StoredArchive([
    {name: Buffer.from('F'), data: Buffer.from('a file')},
    {name: Buffer.from('F\\G'), data: Buffer.from('never written')},
  ]));
  const native = NativeRun(archive, 'THROUGH.ARC');
  assert.equal(native.status, 3);
  const {page, shown} = await RunPage(archive);
  assert.equal(shown.status, 'Runtime error 003 at OpenOutput');
  assert.match(shown.meaning, /path not found/);
  ExpectSameTree(await DownloadZip(page), native.tree);
  await page.close();
});
