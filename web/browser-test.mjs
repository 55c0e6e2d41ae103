// The page in headless Chromium: an archive goes into the file input, the
// run streams its console, and the downloaded zip must hold exactly the tree
// and the log that the native tool leaves for the same archive; the page
// must say what the run did, one run at a time, on a desktop and a phone,
// in light and dark, with no accessibility violation that axe-core finds.
//
//   node --test web/browser-test.mjs
//
// Environment: KALDEREX_SITE (the built site, default build-web/site),
// KALDEREX_NATIVE (the native tool, default build/kalderex), KALDEREX_NATIVE_PACK
// (the native packer, default build/kalderex-pack), KALDEREX_WORKLOAD
// (the archive writer, default build/bench/workload/kalderex_bench_workload),
// KALDEREX_SCREENSHOTS (the folder for the screenshots of the desktop, phone
// and dark layouts, default build-web/screenshots), CHROMIUM (default
// /usr/bin/chromium).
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
const NativePack = process.env.KALDEREX_NATIVE_PACK || path.join(Root, 'build/kalderex-pack');
const Workload = process.env.KALDEREX_WORKLOAD ||
    path.join(Root, 'build/bench/workload/kalderex_bench_workload');
const Screenshots = process.env.KALDEREX_SCREENSHOTS || path.join(Root, 'build-web/screenshots');
const Chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const Axe = path.join(Root, 'web/node_modules/axe-core/axe.min.js');
const Sample = path.join(Root, 'examples/SAMPLE.ARC');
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
function NativeRun(archive, name = path.basename(archive)) {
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

function ExpectSameTree(zipped, native) {
  const unzipped = new Map(Object.entries(zipped).map(([name, bytes]) => [name, Buffer.from(bytes)]));
  assert.deepEqual([...unzipped.keys()].sort(), [...native.keys()].sort());
  for (const [name, bytes] of native) {
    assert.ok(bytes.equals(unzipped.get(name)), `${name} differs from the native run's`);
  }
}

let server;
let browser;
let scratch;

before(async () => {
  for (const needed of [path.join(Site, 'index.html'), Native, NativePack, Workload, Chromium, Axe]) {
    assert.ok(fs.existsSync(needed), `missing ${needed}: build the site and the native tool first`);
  }
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kalderex-browser-'));
  server = await ServeSite(Site);
  browser = await LaunchChromium(scratch);
  fs.mkdirSync(Screenshots, {recursive: true});
});

after(async () => {
  await browser?.close();
  server?.close();
  if (scratch) fs.rmSync(scratch, {recursive: true, force: true});
});

// A new page on the site; query goes into its address. problems collects
// every script error, failed request and request that leaves 127.0.0.1.
async function OpenPage({query = '', width = 900, height = 1000} = {}) {
  const page = await browser.newPage();
  await page.setViewport({width, height});
  await page.setBypassCSP(true);  // lets axe-core in; the page's own scripts are all 'self'
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('requestfailed', (request) => problems.push('request failed: ' + request.url()));
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.protocol !== 'blob:' && url.protocol !== 'data:' && url.hostname !== '127.0.0.1') {
      problems.push('outside: ' + url);
    }
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/${query}`, {waitUntil: 'load'});
  page.problems = problems;
  return page;
}

// Puts the archive into the file input and waits until the run has ended
// (or was refused): the Stop button is off again.
async function Pick(page, archive) {
  await (await page.$('#archive-input')).uploadFile(archive);
  await page.waitForFunction(() => document.getElementById('stop-button').disabled,
      {timeout: 120_000, polling: 50});
  return Shown(page);
}

function Shown(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).innerText;
    return {
      status: text('status'),
      summary: text('summary'),
      console: document.getElementById('console').textContent,
      tree: text('tree'),
      download: !document.getElementById('download-button').disabled,
      focus: document.activeElement.id,
    };
  });
}

async function RunPage(archive, options) {
  const page = await OpenPage(options);
  return {page, shown: await Pick(page, archive)};
}

// Clicks what the selector names (the zip's button, a file's link) and
// returns the file Chromium saves.
async function Downloaded(page, selector, suffix) {
  const folder = fs.mkdtempSync(path.join(scratch, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  await page.click(selector);
  const deadline = Date.now() + 60_000;
  for (;;) {
    const done = fs.readdirSync(folder).filter((name) => name.endsWith(suffix));
    if (done.length === 1) return path.join(folder, done[0]);
    assert.ok(Date.now() < deadline, 'no download');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function DownloadZip(page) {
  return unzipSync(fs.readFileSync(await Downloaded(page, '#download-button', '.zip')));
}

// Two frames, so that the layout has caught up before a screenshot.
function Settled(page) {
  return page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function ExpectNoAxeViolations(page, when) {
  await page.addScriptTag({path: Axe});
  const violations = await page.evaluate(async () => (await window.axe.run()).violations.map(
      (violation) => violation.id + ': ' + violation.nodes.map((node) => node.target).join(' ')));
  assert.deepEqual(violations, [], when);
}

// An archive of one directory, ".", holding stored entries: the header, the
// name table, the block with its entries, then the data back to back. An
// entry's id is 32 (stored) unless given.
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
    tables.push(name(entry.name), long(entry.id ?? 32), long(offset), long(entry.data.length),
        long(0));
    offset += entry.data.length;
  }
  return Buffer.concat([...tables, ...entries.map((entry) => entry.data)]);
}

function Write(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// An archive of the files ({relative path: bytes}), made by the archive
// writer.
function TreeArchive(name, files, mode = 'stored') {
  const tree = fs.mkdtempSync(path.join(scratch, 'tree-'));
  for (const [relative, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(tree, relative)), {recursive: true});
    fs.writeFileSync(path.join(tree, relative), bytes);
  }
  const archive = path.join(scratch, name);
  execFileSync(Workload, [tree, archive, mode]);
  return archive;
}

// One 64 MiB stored file: a run long enough to act during it.
let large = null;
function LargeArchive() {
  if (!large) {
    const big = Buffer.alloc(64 * MiB);
    for (let i = 0; i < big.length; i += 4) big.writeUInt32LE((i * 2654435761) >>> 0, i);
    large = TreeArchive('LARGE.ARC', {'BIG.DAT': big, 'EMPTY/.keep': Buffer.alloc(0)});
  }
  return large;
}

function WaitForConsole(page, text) {
  return page.waitForFunction((wanted) =>
    document.getElementById('console').textContent.includes(wanted), {polling: 50}, text);
}

test('the sample archive: the zip holds the native tree and log, the result says what was passed over', async () => {
  const native = NativeRun(Sample);
  assert.equal(native.status, 0);
  const {page, shown} = await RunPage(Sample);
  assert.match(shown.status, /^Done: SAMPLE\.zip \(.*\) is ready to download\.$/);
  assert.match(shown.console, /^■ Opening \.\.\/SAMPLE\.ARC\.\.\. successful$/m);
  assert.match(shown.console, /\n■ Clearing up and closing files\.\.\. complete\n$/);
  assert.doesNotMatch(shown.console, /\r/);
  // The sample's PATCH.BIN is of an unknown format: not "every entry".
  assert.equal(shown.summary, [
    'complete',
    'Exit status 0: the run completed.',
    'The tree holds 4 files (2.0 KiB) in 3 folders, and the log KALDEREX.LOG.',
    'One entry was passed over as an unknown format, so the tree has no file for it:',
    'Extracting .\\PATCH.BIN... --> unknown file entry format!',
  ].join('\n\n'));
  assert.equal(shown.focus, 'summary');
  // First level open, deeper folders closed.
  assert.equal(shown.tree, ['DATA/', '2 files, 1.0 KiB', 'TEXT/', '1 file, 213 B', 'SHIPS.TXT',
    '828 B', 'SOUND/', '1 file, 50 B', 'BEEP.VOC', '50 B', 'KALDEREX.LOG', '1.9 KiB', 'README.TXT',
    '945 B'].join('\n'));
  ExpectSameTree(await DownloadZip(page), native.tree);
  await (await page.$$('#tree button.name'))[0].click();  // DATA/SHIPS.TXT
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  await Settled(page);
  await page.screenshot({path: path.join(Screenshots, 'browser-desktop.png'), fullPage: true});
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('an archive whose every entry is extracted says so', async () => {
  const archive = Write('ALL.ARC', StoredArchive([{name: Buffer.from('A.TXT'), data: Buffer.from('a')}]));
  const {page, shown} = await RunPage(archive);
  assert.equal(shown.summary, ['complete', 'Exit status 0: the run completed.',
    'The tree holds 1 file (1 B), and the log KALDEREX.LOG.',
    'Every entry of the archive was extracted.'].join('\n\n'));
  await page.close();
});

// Without the mouse: Tab reaches the drop zone, and Enter or Space there
// opens the input's chooser. And a dropped file: the drop zone takes it
// like the input.
test('the keyboard opens the chooser, and a dropped archive runs too', async () => {
  const page = await OpenPage();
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

  const bytes = [...fs.readFileSync(Sample)];
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(content)], 'DROPPED.ARC'));
    const zone = document.getElementById('drop-zone');
    zone.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, bytes);
  await page.waitForFunction(
      () => document.getElementById('status').textContent.startsWith('Done: DROPPED.zip') &&
          /Opening \.\.\/DROPPED\.ARC\.\.\. successful/.test(
              document.getElementById('console').textContent),
      {timeout: 60_000});
  await page.close();
});

test('a truncated archive: the partial file marked in the tree and the zip, the abort in words', async () => {
  const whole = fs.readFileSync(Sample);
  // Cut in the middle of DATA\SHIPS.TXT's compressed data (bytes 929 to 1396).
  const archive = Write('CUT.ARC', whole.subarray(0, 1229));
  const native = NativeRun(archive);
  assert.equal(native.status, 100);
  const partial = native.tree.get('DATA/SHIPS.TXT');
  assert.ok(partial.length > 0 && partial.length < 828, `partial file of ${partial.length} bytes`);
  const {page, shown} = await RunPage(archive);
  assert.match(shown.summary, new RegExp('^Runtime error 100 at ReadByte\n\n' +
      'The run ended early: the archive ended early \\(a short read\\)\\.\n\nExit status 100: '));
  assert.match(shown.summary, /\n\nOne file was cut short and is marked partial: DATA\/SHIPS\.TXT\.$/);
  assert.doesNotMatch(shown.summary, /may not be an archive/);
  assert.match(shown.console, /\n  Decompressing\.\.\. Runtime error 100 at ReadByte\.\n$/);
  assert.match(shown.tree, /\nSHIPS\.TXT\npartial\n569 B\n/);
  const zip = await Downloaded(page, '#download-button', '.zip');
  ExpectSameTree(unzipSync(fs.readFileSync(zip)), native.tree);
  assert.ok(native.tree.has('KALDEREX.LOG'));
  assert.match(execFileSync('unzip', ['-z', zip], {encoding: 'utf8'}),
      /KALDEREX: the run ended early \(Runtime error 100 at ReadByte\.\)\. Cut short, so partial: DATA\/SHIPS\.TXT/);
  assert.match(execFileSync('zipinfo', ['-v', zip, 'DATA/SHIPS.TXT'], {encoding: 'utf8'}),
      /partial: the run ended while this file was written/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a file that ends in the header: "this may not be an archive of the game"', async () => {
  const {page, shown} = await RunPage(Write('NOTES.TXT', Buffer.from('Dear diary')));
  assert.match(shown.summary, /^Runtime error 100 at ReadByte\n\n.*\n\nThe archive ended before its tables /);
  assert.match(shown.summary, /did: this may not be an archive of Starfleet Academy\.\n/);
  await page.close();
});

test('an archive above 256 MiB is refused before it is read, in exact sizes', async () => {
  const archive = path.join(scratch, 'HUGE.ARC');
  fs.closeSync(fs.openSync(archive, 'w'));
  fs.truncateSync(archive, 256 * MiB + 1);  // sparse: nothing is written
  const {page, shown} = await RunPage(archive);
  assert.equal(shown.status, 'HUGE.ARC is 268,435,457 bytes, more than the 256 MiB ' +
      '(268,435,456 bytes) that this page takes. Use the command-line tool for larger archives.');
  assert.equal(shown.download, false);
  assert.equal(shown.console, '');
  await page.close();
});

// Room for the archive, the log and the first file, and for some of the
// second; or only for part of the log, which then ends the run itself.
for (const room of [8000, 600]) {
  test(`an output past the page's memory (${room} bytes for the log and the second file): ` +
      '101 in plain words, what fits kept, a file cut short marked partial', async () => {
    const first = Buffer.alloc(3000, 'a');
    const second = Buffer.alloc(20000, 'b');
    const archive = Write('FULL.ARC', StoredArchive([
      {name: Buffer.from('FIRST.DAT'), data: first},
      {name: Buffer.from('SECOND.DAT'), data: second}]));
    const limit = fs.statSync(archive).size + 3000 + room;
    const {page, shown} = await RunPage(archive, {query: '?memory-limit=' + limit});
    assert.match(shown.summary, /^Runtime error 101 at \w+\n\nThe output does not fit in the page's /);
    assert.match(shown.summary, /: the run ended when it was full\. What was extracted before stays /);
    assert.equal(shown.download, true);
    const zip = await DownloadZip(page);
    assert.deepEqual(Buffer.from(zip['FIRST.DAT']), first);
    if (room > 5000) {
      assert.match(shown.summary, /\n\nOne file was cut short and is marked partial: SECOND\.DAT\.$/);
      const kept = Buffer.from(zip['SECOND.DAT']);
      assert.ok(kept.length > 0 && kept.length < second.length, `kept ${kept.length} bytes`);
      assert.deepEqual(kept, second.subarray(0, kept.length));
    } else {
      assert.match(shown.summary, /^Runtime error 101 at LogLine\n/);
      assert.equal(zip['SECOND.DAT'], undefined);
    }
    const held = Object.values(zip).reduce((sum, bytes) => sum + bytes.length, 0);
    assert.ok(held + fs.statSync(archive).size <= limit, `${held} bytes in the zip`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('a path named twice: the tree holds one file, the zip its last bytes', async () => {
  const archive = Write('TWICE.ARC', StoredArchive([
    {name: Buffer.from('SAME.TXT'), data: Buffer.from('the first, longer bytes')},
    {name: Buffer.from('SAME.TXT'), data: Buffer.from('the last')}]));
  const native = NativeRun(archive);
  assert.equal(native.status, 0);
  const {page, shown} = await RunPage(archive);
  assert.match(shown.summary, /\n\nThe tree holds 1 file \(8 B\), and the log /);
  const zip = await Downloaded(page, '#download-button', '.zip');
  ExpectSameTree(unzipSync(fs.readFileSync(zip)), native.tree);
  assert.match(execFileSync('unzip', ['-t', zip], {encoding: 'utf8'}), /No errors detected/);
  await page.close();
});

// The archive's own name is the one the page uses for its working folder.
test('names from the archive: glyphs on the console and in the tree, UTF-8 names that unzip lists right', async () => {
  const archive = Write('tree', StoredArchive([
    {name: Buffer.from('\x81BER.TXT', 'latin1'), data: Buffer.from('\u00fc')},
    {name: Buffer.from('\x1B[2J\x01', 'latin1'), data: Buffer.from('escape')},
  ]));
  const native = NativeRun(archive);
  assert.equal(native.status, 0);
  assert.ok(native.tree.has('\u00fcBER.TXT'));
  const {page, shown} = await RunPage(archive);
  assert.match(shown.console, /^■ Opening \.\.\/tree\.\.\. successful$/m);
  assert.match(shown.console, /^Extracting \.\\\u00fcBER\.TXT\.\.\. finished$/m);
  assert.match(shown.console, /^Extracting \.\\\u2190\[2J\u263A\.\.\. finished$/m);
  assert.doesNotMatch(shown.console + shown.tree, /\x1B/);
  assert.match(shown.tree, /^\u2190\[2J\u263A\n6 B\n/m);
  const zip = await Downloaded(page, '#download-button', '.zip');
  ExpectSameTree(unzipSync(fs.readFileSync(zip)), native.tree);
  // Made on Unix with Unix modes: unzip takes the UTF-8 names as they are.
  const listed = execFileSync('unzip', ['-l', zip], {encoding: 'utf8', env: {...process.env, LC_ALL: 'C.UTF-8'}});
  assert.match(listed, / \u00fcBER\.TXT\n/);
  const info = execFileSync('zipinfo', [zip], {encoding: 'latin1'});
  assert.match(info, /^-rw-r--r-- .* unx .* KALDEREX\.LOG$/m);
  const folder = fs.mkdtempSync(path.join(scratch, 'unzipped-'));
  execFileSync('unzip', ['-q', zip, '-d', folder], {env: {...process.env, LC_ALL: 'C.UTF-8'}});
  assert.equal(fs.statSync(path.join(folder, '\u00fcBER.TXT')).mode & 0o777, 0o644);
  await page.close();
});

test('a directory in the zip is made on Unix with mode 0755', async () => {
  const {page} = await RunPage(Sample);
  const zip = await Downloaded(page, '#download-button', '.zip');
  assert.match(execFileSync('zipinfo', [zip], {encoding: 'latin1'}), /^drwxr-xr-x .* unx .* DATA\/$/m);
  await page.close();
});

// In memory, Emscripten reports a path through a file as EACCES (creating)
// or ENOENT (opening); the tool's code is Linux's, 3, as natively.
test('an output path through a file ends the run with 3, as natively', async () => {
  const archive = Write('THROUGH.ARC', StoredArchive([
    {name: Buffer.from('F'), data: Buffer.from('a file')},
    {name: Buffer.from('F\\G'), data: Buffer.from('never written')},
  ]));
  const native = NativeRun(archive);
  assert.equal(native.status, 3);
  const {page, shown} = await RunPage(archive);
  assert.match(shown.summary, /^Runtime error 003 at OpenOutput\n\nThe run ended early: path not found\.\n/);
  ExpectSameTree(await DownloadZip(page), native.tree);
  await page.close();
});

test('one run at a time: a second pick during a run replaces it, nothing of the first stays', async () => {
  const native = NativeRun(Sample);
  const page = await OpenPage();
  // While the first is reading its file, and again while it extracts.
  await (await page.$('#archive-input')).uploadFile(LargeArchive());
  let shown = await Pick(page, Sample);
  await (await page.$('#archive-input')).uploadFile(LargeArchive());
  await WaitForConsole(page, 'Extracting .\\BIG.DAT... ');
  shown = await Pick(page, Sample);
  assert.match(shown.status, /^Done: SAMPLE\.zip/);
  assert.doesNotMatch(shown.console + shown.tree + shown.summary, /BIG|LARGE|EMPTY/);
  assert.equal(shown.console.match(/■ Opening/g).length, 1);
  ExpectSameTree(await DownloadZip(page), native.tree);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the same file picked twice runs twice', async () => {
  const page = await OpenPage();
  await Pick(page, Sample);
  await page.evaluate(() => document.getElementById('console').replaceChildren());
  const shown = await Pick(page, Sample);
  assert.match(shown.status, /^Done: SAMPLE\.zip/);
  assert.match(shown.console, /^KALDEREX/);
  await page.close();
});

test('a file that cannot be read: a plain sentence, and the next pick works', async () => {
  const page = await OpenPage();
  await page.evaluate(() => {
    window.realRead = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = () => Promise.reject(
        new DOMException('A requested file or directory could not be found', 'NotReadableError'));
  });
  let shown = await Pick(page, Sample);
  assert.equal(shown.status, 'The file could not be read. It may have been moved or deleted.');
  assert.equal(shown.summary, shown.status);
  assert.equal(shown.download, false);
  await page.evaluate(() => (Blob.prototype.arrayBuffer = window.realRead));
  shown = await Pick(page, Sample);
  assert.match(shown.status, /^Done: SAMPLE\.zip/);
  await page.close();
});

// The tool's script or its WebAssembly cannot be loaded (a site without
// it): the worker dies on its first line, or its tool never starts.
for (const missing of ['kalderex.js', 'kalderex.wasm']) {
  test(`a worker that fails (no ${missing}): a plain sentence, no raw error`, async () => {
    const broken = fs.mkdtempSync(path.join(scratch, 'site-'));
    fs.cpSync(Site, broken, {recursive: true});
    fs.rmSync(path.join(broken, missing));
    const brokenServer = await ServeSite(broken);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${brokenServer.address().port}/`, {waitUntil: 'load'});
    const shown = await Pick(page, Sample);
    assert.equal(shown.status, 'The extractor stopped unexpectedly, so this run left nothing ' +
        'to download. Try again, or use the command-line tool.');
    assert.equal(shown.download, false);
    await page.close();
    brokenServer.close();
  });
}

test('progress during a run, and Stop and Escape end it with nothing to download', async () => {
  const page = await OpenPage();
  for (const stop of [() => page.click('#stop-button'), () => page.keyboard.press('Escape')]) {
    await (await page.$('#archive-input')).uploadFile(LargeArchive());
    await page.waitForFunction(() => !document.getElementById('progress-box').hidden &&
        document.getElementById('progress').value > 0 &&
        /^Extracting: .* of 64\.0 MiB read$/.test(document.getElementById('progress-label').textContent),
    {polling: 20, timeout: 60_000});
    await stop();
    const shown = await Shown(page);
    assert.equal(shown.status, 'Stopped. A stopped run leaves nothing to download.');
    assert.equal(shown.download, false);
    assert.equal(await page.evaluate(() => document.getElementById('progress-box').hidden), true);
  }
  // And the next run goes through to the end.
  const shown = await Pick(page, LargeArchive());
  assert.match(shown.status, /^Done: LARGE\.zip/);
  await page.close();
});

test('axe-core finds nothing before, during and after a run', async () => {
  const page = await OpenPage();
  await ExpectNoAxeViolations(page, 'before a run');
  // A file that never finishes reading holds the run in its first phase.
  await page.evaluate(() => {
    window.realRead = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = () => new Promise(() => {});
  });
  await (await page.$('#archive-input')).uploadFile(Sample);
  assert.equal((await Shown(page)).status, 'Reading SAMPLE.ARC\u2026');
  await ExpectNoAxeViolations(page, 'during a run');
  await page.keyboard.press('Escape');
  await page.evaluate(() => (Blob.prototype.arrayBuffer = window.realRead));
  await Pick(page, Sample);
  await ExpectNoAxeViolations(page, 'after a run');
  await page.close();
});

test('a 64 MiB archive: the zip equals the native tree', async () => {
  const native = NativeRun(LargeArchive());
  assert.equal(native.status, 0);
  assert.ok(native.tree.has('EMPTY/'));
  const {page, shown} = await RunPage(LargeArchive());
  assert.match(shown.status, /^Done: LARGE\.zip/);
  const zip = await Downloaded(page, '#download-button', '.zip');
  ExpectSameTree(unzipSync(fs.readFileSync(zip)), native.tree);
  // unzip checks every entry's CRC.
  assert.match(execFileSync('unzip', ['-t', zip], {encoding: 'utf8'}), /No errors detected/);
  await page.close();
});

// A VOC file of 8-bit samples at 8000 Hz in one block 1.
function VocFile(samples) {
  const header = Buffer.alloc(26);
  header.write('Creative Voice File\x1a', 0, 'latin1');
  header.writeUInt16LE(26, 20);
  header.writeUInt16LE(0x010a, 22);
  header.writeUInt16LE((~0x010a + 0x1234) & 0xffff, 24);
  const block = Buffer.from([1, 0, 0, 0, 131, 0]);
  block.writeUIntLE(samples.length + 2, 1, 3);
  return Buffer.concat([header, block, samples, Buffer.from([0])]);
}

test('previews: text as glyphs, a VOC sound as WAV, anything else as hex; each file downloads alone', async () => {
  const samples = Buffer.from(Array.from({length: 800}, (_, i) => 128 + Math.round(100 * Math.sin(i / 5))));
  const binary = Buffer.from(Array.from({length: 5000}, (_, i) => i & 0xff));
  const text = Buffer.from('\xc9\xcd\xbb SHIPS\r\n\x81ber\tall\r\n', 'latin1');
  const archive = TreeArchive('PREVIEW.ARC', {'TEXT/README.TXT': text, 'SOUND/HAIL.VOC': VocFile(samples),
    'DATA/TABLE.BIN': binary});
  const {page} = await RunPage(archive);
  // Opens every folder and chooses the file of that name.
  const Open = async (name) => {
    await page.evaluate(() => {
      for (const details of document.querySelectorAll('#tree details')) details.open = true;
    });
    const buttons = await page.$$('#tree button.name');
    for (const button of buttons) {
      if (await button.evaluate((b) => b.textContent) === name) await button.click();
    }
    await page.waitForFunction(() => document.querySelector('#preview-body pre, #preview-body audio'), {polling: 50});
    return page.evaluate(() => ({
      text: document.getElementById('preview-body').innerText,
      pre: document.querySelector('#preview-body pre')?.textContent,
      audio: document.querySelector('#preview-body audio')?.src,
    }));
  };

  let shown = await Open('README.TXT');
  assert.equal(shown.pre, '\u2554\u2550\u2557 SHIPS\n\u00fcber    all\n');
  const single = await Downloaded(page, '#preview-body a[download]', 'README.TXT');
  assert.deepEqual(fs.readFileSync(single), text);

  shown = await Open('HAIL.VOC');
  assert.match(shown.text, /Creative Voice File: 8000 Hz, 8-bit, mono, 0\.10 s\./);
  const wav = Buffer.from(await page.evaluate(async (url) =>
    [...new Uint8Array(await (await fetch(url)).arrayBuffer())], shown.audio));
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(24), 8000);
  assert.deepEqual(wav.subarray(44), samples);
  assert.equal(await page.evaluate(() => new Promise((resolve) => {
    const audio = document.querySelector('#preview-body audio');
    if (audio.readyState >= 1) resolve(audio.duration.toFixed(2));
    audio.addEventListener('loadedmetadata', () => resolve(audio.duration.toFixed(2)));
    audio.addEventListener('error', () => resolve('error'));
  })), '0.10');

  shown = await Open('TABLE.BIN');
  const lines = shown.pre.split('\n');
  assert.equal(lines.length, 256);  // 4 KiB
  assert.equal(lines[0], '00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f   \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c');
  assert.match(shown.text, /The first 4 KiB of 5,000 bytes\./);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a large tree: folders drawn a page at a time, the filter finds a file deep inside', async () => {
  const files = {};
  for (let i = 0; i < 250; ++i) files[`MANY/F${String(i).padStart(3, '0')}.DAT`] = Buffer.from([i]);
  files['A/B/C/DEEP.TXT'] = Buffer.from('deep');
  const {page} = await RunPage(TreeArchive('MANY.ARC', files));
  const many = () => page.evaluate(() => [...document.querySelectorAll('#tree > li')]
      .find((item) => item.innerText.startsWith('MANY/')).querySelectorAll('button.name').length);
  assert.equal(await many(), 100);
  await page.click('#tree button.more');
  assert.equal(await many(), 200);
  await page.click('#tree button.more');
  assert.equal(await many(), 250);
  assert.equal(await page.$('#tree button.more'), null);
  assert.doesNotMatch(await page.evaluate(() => document.getElementById('tree').innerText), /DEEP/);
  await page.type('#tree-filter', 'deep');
  await page.waitForFunction(() => document.getElementById('tree-summary').textContent === '1 file matches.');
  assert.equal(await page.evaluate(() => document.getElementById('tree').innerText), 'A/B/C/DEEP.TXT\n4 B');
  await page.close();
});

test('phone and dark layouts: nothing pans sideways, the console wraps in its box; axe finds nothing', async () => {
  const page = await OpenPage({width: 390, height: 844});
  const archive = Write('PHONE.ARC', StoredArchive([
    {name: Buffer.from('A-RATHER-LONG-NAME-OF-A-FILE-THAT-FILLS-THE-LINE.TXT'), data: Buffer.from('x')},
  ]));
  await Pick(page, archive);
  const fits = () => page.evaluate(() => ({
    page: document.documentElement.scrollWidth <= document.documentElement.clientWidth,
    console: document.getElementById('console').scrollWidth <= document.getElementById('console').clientWidth,
  }));
  assert.deepEqual(await fits(), {page: true, console: true});
  await ExpectNoAxeViolations(page, 'after a run, phone');
  await Settled(page);
  await page.screenshot({path: path.join(Screenshots, 'browser-phone.png'), fullPage: true});

  await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
  const colours = await page.evaluate(() => {
    const style = getComputedStyle(document.getElementById('console'));
    return {background: style.backgroundColor, text: style.color, page: getComputedStyle(document.body).backgroundColor};
  });
  assert.notEqual(colours.background, colours.page);  // the box shows
  assert.notEqual(colours.background, colours.text);
  await ExpectNoAxeViolations(page, 'after a run, dark');
  await page.setViewport({width: 900, height: 1000});
  await Pick(page, Sample);
  await page.click('#tree button.name');
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  await Settled(page);
  await ExpectNoAxeViolations(page, 'after a run with a preview, dark');
  await page.screenshot({path: path.join(Screenshots, 'browser-dark.png'), fullPage: true});
  await page.close();
});

// The step after a run: files chosen in the input that the selector names
// (files, or a folder), and what the page says matched.
async function ChooseReplacements(page, selector, ...files) {
  await (await page.$(selector)).uploadFile(...files);
  await page.waitForFunction(() => !/^No files chosen/.test(
      document.getElementById('replace-matches').innerText), {polling: 50});
  return page.evaluate(() => document.getElementById('replace-matches').innerText);
}

// What the page says once kalderex-pack has ended.
async function PackResult(page) {
  await page.waitForFunction(() => /Exit status|stopped|could not/.test(
      document.getElementById('pack-result').innerText), {timeout: 60_000, polling: 50});
  return page.evaluate(() => document.getElementById('pack-result').innerText);
}

// Files ({relative path: bytes}) written below a new folder of the scratch.
function Folder(files) {
  const folder = fs.mkdtempSync(path.join(scratch, 'chosen-'));
  for (const [relative, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, relative)), {recursive: true});
    fs.writeFileSync(path.join(folder, relative), bytes);
  }
  return folder;
}

// The native patch: the archive extracted by the native tool, the changed
// files written over the tree, then the native packer on one thread.
function NativePatch(archive, changes) {
  const work = fs.mkdtempSync(path.join(scratch, 'patch-'));
  const tree = path.join(work, 'tree');
  fs.mkdirSync(tree);
  execFileSync(Native, [archive], {cwd: tree, stdio: 'ignore'});
  for (const [relative, bytes] of Object.entries(changes)) fs.writeFileSync(path.join(tree, relative), bytes);
  execFileSync(NativePack, ['--threads', '1', archive, tree, path.join(work, 'NEW.ARC')], {stdio: 'ignore'});
  return fs.readFileSync(path.join(work, 'NEW.ARC'));
}

test('replace files: a changed text, packed in the page, gives the native packer\'s archive, which extracts to the change and the rest as before', async () => {
  const before = NativeRun(Sample);
  const changed = Buffer.concat([before.tree.get('DATA/SHIPS.TXT'),
    Buffer.from('Captain, the ships are ready.\r\n')]);
  const {page} = await RunPage(Sample);
  const loose = path.join(Folder({'SHIPS.TXT': changed}), 'SHIPS.TXT');
  // A file on its own goes by its name.
  assert.equal(await ChooseReplacements(page, '#replace-files', loose),
      'One chosen file matched an extracted file and will take its place:\n\nDATA/SHIPS.TXT');
  const archive = await Downloaded(page, '#pack-button', '.ARC');
  assert.equal(path.basename(archive), 'SAMPLE.ARC');
  assert.equal(await PackResult(page), [
    'The new archive SAMPLE.ARC (2,149 bytes) is written.',
    'Exit status 0: the new archive is written, with nothing left out.',
    'kalderex-pack wrote:',
    'DATA\\SHIPS.TXT: compressed, 859 bytes (56.93%)\n1 entry replaced, 4 kept, 0 files left out',
    'The download has begun. Keep the original archive as your backup.',
    'Download SAMPLE.ARC again',
  ].join('\n\n'));
  const bytes = fs.readFileSync(archive);
  assert.ok(bytes.equals(NativePatch(Sample, {'DATA/SHIPS.TXT': changed})),
      'the page\'s archive differs from the native packer\'s');
  const after = NativeRun(archive);
  assert.equal(after.status, 0);
  assert.deepEqual([...after.tree.keys()].sort(), [...before.tree.keys()].sort());
  for (const [name, content] of before.tree) {
    if (name === 'KALDEREX.LOG') continue;
    assert.ok(after.tree.get(name).equals(name === 'DATA/SHIPS.TXT' ? changed : content), name);
  }
  await ExpectNoAxeViolations(page, 'after packing');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('replace files: what matches nothing is listed with why and left out of the archive', async () => {
  const archive = TreeArchive('TWICE.ARC', {'A/X.TXT': Buffer.from('a'), 'B/X.TXT': Buffer.from('b'),
    'C.TXT': Buffer.from('c')});
  const {page} = await RunPage(archive);
  const loose = Folder({'X.TXT': 'twice', 'NONE.TXT': 'none', 'KALDEREX.LOG': 'log'});
  await ChooseReplacements(page, '#replace-files', ...['X.TXT', 'NONE.TXT', 'KALDEREX.LOG'].map(
      (name) => path.join(loose, name)));
  // A folder's files go by their paths inside it.
  await ChooseReplacements(page, '#replace-folder',
      Folder({'A/X.TXT': 'new a', 'D/X.TXT': 'where?', 'C.TXT/Y': 'under a file'}));
  // A dropped file goes by its name, as a chosen one.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['dropped'], 'DROPPED.TXT'));
    document.getElementById('replace-drop').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  });
  await page.waitForFunction(() =>
    document.getElementById('replace-matches').innerText.includes('DROPPED.TXT'), {polling: 50});
  const shown = await page.evaluate(() => document.getElementById('replace-matches').innerText);
  assert.equal(shown, [
    'One chosen file matched an extracted file and will take its place:',
    'A/X.TXT',
    '6 chosen files matched nothing and will be left out (the new archive only replaces files ' +
        'the archive holds):',
    'KALDEREX.LOG: the extractor\'s log, not a file of the archive\n' +
    'NONE.TXT: no extracted file has this name\n' +
    'X.TXT: 2 extracted files have this name (A/X.TXT, B/X.TXT): choose or drop the folder that ' +
        'holds it, so that its path says which\n' +
    'C.TXT/Y: no extracted file has this path\n' +
    'D/X.TXT: no extracted file has this path\n' +
    'DROPPED.TXT: no extracted file has this name',
  ].join('\n\n'));
  const packed = NativeRun(await Downloaded(page, '#pack-button', '.ARC'));
  assert.match(await PackResult(page), /\n1 entry replaced, 2 kept, 0 files left out\n/);
  assert.deepEqual([...packed.tree].filter(([name]) => !name.endsWith('/') && name !== 'KALDEREX.LOG')
      .map(([name, bytes]) => name + ': ' + bytes).sort(), ['A/X.TXT: new a', 'B/X.TXT: b', 'C.TXT: c']);
  await page.close();
});

// kalderex-pack writes nothing (exit 2): on an original that the tool does
// not read to the end (the sample cut inside DATA\SHIPS.TXT's data), and
// when the new archive does not fit in the page's memory.
for (const {what, archive, query, reason, full} of [
  {what: 'an original cut short', archive: () => Write('CUT.ARC', fs.readFileSync(Sample).subarray(0, 1229)),
    query: '', reason: 'original archive: entry DATA\\SHIPS.TXT: its data at position 929 runs ' +
        'past the end of the archive at position 1229', full: []},
  {what: 'no room in memory', archive: () => Sample, query: '?memory-limit=5000',
    reason: 'cannot write the new archive beside: /pack/new/SAMPLE.ARC (the disk is full)',
    full: ['The new archive does not fit in the page\'s memory (4.9 KiB here). The command-line ' +
        'tool writes it.']},
]) {
  test(`replace files: kalderex-pack writes nothing (exit 2, ${what}), and the page shows its reason`, async () => {
    const {page} = await RunPage(archive(), {query});
    await ChooseReplacements(page, '#replace-files', path.join(Folder({'SHIPS.TXT': 'new'}), 'SHIPS.TXT'));
    await page.click('#pack-button');
    assert.equal(await PackResult(page), ['No new archive was written:', reason, ...full,
      'Exit status 2: nothing was written.', 'kalderex-pack wrote:', 'kalderex-pack: ' + reason,
    ].join('\n\n'));
    assert.equal(await page.$('#new-archive-link'), null);
    await page.close();
  });
}
