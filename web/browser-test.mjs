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
// and dark layouts and of the Replace step's dry run, default
// build-web/screenshots), CHROMIUM (default
// /usr/bin/chromium).
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {unzipSync} from 'fflate';

import {BrowserMemory, LaunchChromium, ServeSite} from './harness.mjs';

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

// A phone's screen: narrow, touch and no pointer.
const Phone = {width: 390, height: 844, isMobile: true, hasTouch: true};

// A new page on the site; query goes into its address, viewport is
// Puppeteer's (a desktop's by default). problems collects every script
// error, failed request and request that leaves 127.0.0.1.
async function OpenPage({query = '', viewport = {width: 900, height: 1000}} = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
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

// A screenshot of the whole page: the viewport made as tall as the page for
// it, since rows out of the viewport are not drawn.
async function WholePage(page, name) {
  const viewport = page.viewport();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewport({...viewport, height});
  await Settled(page);
  await new Promise((resolve) => setTimeout(resolve, 200));
  await page.screenshot({path: path.join(Screenshots, name)});
  await page.setViewport(viewport);
}

// axe-core's rules of WCAG 2.0 to 2.2, levels A and AA (touch targets of
// 24 px among them), and its best practices.
async function ExpectNoAxeViolations(page, when) {
  if (!await page.evaluate(() => Boolean(window.axe))) await page.addScriptTag({path: Axe});
  const violations = await page.evaluate(async () => (await window.axe.run(document, {runOnly: {
    type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'],
  }})).violations.map((violation) => violation.id + ': ' +
      violation.nodes.map((node) => node.target).join(' ')));
  assert.deepEqual(violations, [], when);
}

// An archive of one directory (".", or the code page 437 bytes given)
// holding stored entries: the header, the name table, the block with its
// entries, then the data back to back. An entry's id is 32 (stored) unless
// given.
function StoredArchive(entries, directory = Buffer.from('.')) {
  const long = (value) => {
    const bytes = Buffer.alloc(4);
    bytes.writeInt32BE(value);
    return bytes;
  };
  const name = (bytes) => Buffer.concat([Buffer.from([bytes.length]), bytes]);
  const tables = [long(1), long(0), long(0), long(0), name(directory), long(entries.length),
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
  const {page, shown} = await RunPage(Sample, {viewport: {width: 1280, height: 900}});
  assert.equal(shown.status, 'SAMPLE.ARC: complete. SAMPLE.zip (4.7 KiB) is ready to download.');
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
  assert.equal(await page.evaluate(() => document.getElementById('server-notice').hidden), true);
  await (await page.$$('#tree button.name'))[0].click();  // DATA/SHIPS.TXT
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  await Settled(page);
  await WholePage(page, 'browser-desktop.png');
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
      () => document.getElementById('status').textContent.startsWith('DROPPED.ARC: complete. DROPPED.zip') &&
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
  assert.match(shown.status, /^SAMPLE\.ARC: complete\. SAMPLE\.zip/);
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
  assert.match(shown.status, /^SAMPLE\.ARC: complete\. SAMPLE\.zip/);
  assert.match(shown.console, /^KALDEREX/);
  await page.close();
});

// The browser's error tells why: a file gone (NotFoundError), or one that
// changed on the disk after it was chosen (NotReadableError).
for (const [error, sentence] of [
  ['NotFoundError', 'The file could not be read. It may have been moved or deleted.'],
  ['NotReadableError', 'The file could not be read: it changed on the disk after it was chosen, ' +
      'or may no longer be read. Choose it again.'],
]) {
  test(`a file that cannot be read (${error}): a plain sentence, and the next pick works`, async () => {
    const page = await OpenPage();
    await page.evaluate((name) => {
      window.realRead = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('gone', name));
    }, error);
    let shown = await Pick(page, Sample);
    assert.equal(shown.status, sentence);
    assert.equal(shown.summary, shown.status);
    assert.equal(shown.download, false);
    await page.evaluate(() => (Blob.prototype.arrayBuffer = window.realRead));
    shown = await Pick(page, Sample);
    assert.match(shown.status, /^SAMPLE\.ARC: complete\. SAMPLE\.zip/);
    await page.close();
  });
}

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
  assert.match(shown.status, /^LARGE\.ARC: complete\. LARGE\.zip/);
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
  assert.match(shown.status, /^LARGE\.ARC: complete\. LARGE\.zip/);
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

// The words the page shows that speak of keys or of dropping, which a
// phone has not.
function KeyWords(page) {
  return page.evaluate(() => document.body.innerText.match(/\bEsc\b|Escape|Enter|Space|drop/gi));
}

// The heights of the targets that a finger taps: none under 24 px.
function SmallTargets(page) {
  return page.evaluate(() => [...document.querySelectorAll(
      'button, input, summary, [role="button"], a')].filter((element) => {
    const box = element.getBoundingClientRect();
    return box.width > 0 && (box.height < 24 || box.width < 24);
  }).map((element) => element.id || element.className || element.textContent));
}

test('phone and dark layouts: nothing pans sideways, the console keeps its height, no words of keys; axe finds nothing', async () => {
  const page = await OpenPage({viewport: Phone});
  assert.equal(await KeyWords(page), null);
  await ExpectNoAxeViolations(page, 'before a run, phone');
  const consoleHeight = () => page.evaluate(() => document.getElementById('console').offsetHeight);
  const before = await consoleHeight();
  const archive = Write('PHONE.ARC', StoredArchive([
    {name: Buffer.from('A-RATHER-LONG-NAME-OF-A-FILE-THAT-FILLS-THE-LINE.TXT'), data: Buffer.from('x')},
    ...Array.from({length: 60}, (_, i) => ({name: Buffer.from(`F${i}.TXT`), data: Buffer.from('text')})),
  ]));
  await Pick(page, archive);
  assert.equal(await consoleHeight(), before);
  const fits = () => page.evaluate(() => ({
    page: document.documentElement.scrollWidth <= document.documentElement.clientWidth,
    console: document.getElementById('console').scrollWidth <= document.getElementById('console').clientWidth,
  }));
  assert.deepEqual(await fits(), {page: true, console: true});
  assert.equal(await KeyWords(page), null);
  assert.deepEqual(await SmallTargets(page), []);
  await ExpectNoAxeViolations(page, 'after a run, phone');
  await Settled(page);
  await WholePage(page, 'browser-phone.png');
  await page.click('#tree button.name');
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  await ExpectNoAxeViolations(page, 'a preview open, phone');
  await page.click('#preview .close');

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
  await WholePage(page, 'browser-dark.png');
  await page.close();
});

// Failed runs, as the status line, the download and the tree tell them:
// never as a success, and the replace step is not offered.
const Partial = 'What was extracted is ready to download (partial).';
const NotAnArchive = 'Runtime error 100: the archive ends early (this may not be an archive of the game). ';
for (const {what, archive, query = '', status, tree} of [
  {what: 'an empty file', archive: () => Write('EMPTY.ARC', Buffer.alloc(0)),
    status: 'EMPTY.ARC: ' + NotAnArchive + Partial},
  {what: 'noise', archive: () => Write('NOISE.BIN', Buffer.from(Array.from({length: 3000},
      (_, i) => (i * 7919 + (i >> 3) * 104729) & 0xff))),
  status: 'NOISE.BIN: ' + NotAnArchive + Partial},
  {what: 'the sample cut at 10 bytes, in its header',
    archive: () => Write('CUT10.ARC', fs.readFileSync(Sample).subarray(0, 10)),
    status: 'CUT10.ARC: ' + NotAnArchive + Partial},
  {what: 'the sample cut at 200 bytes, past its tables',
    archive: () => Write('CUT200.ARC', fs.readFileSync(Sample).subarray(0, 200)),
    status: 'CUT200.ARC: Runtime error 100: the archive ends early. ' + Partial, tree: /^Choose a file/},
  {what: 'the sample cut at 1,000 bytes, in its first file',
    archive: () => Write('CUT1000.ARC', fs.readFileSync(Sample).subarray(0, 1000)),
    status: 'CUT1000.ARC: Runtime error 100: the archive ends early. ' + Partial,
    tree: /^Choose a file/},
  {what: 'a run that fills the memory limit', archive: LargeArchive, query: '?memory-limit=' + 80 * MiB,
    status: 'LARGE.ARC: Runtime error 101: the output did not fit in the page\'s memory. ' + Partial,
    tree: /^Choose a file/},
]) {
  test(`a failed run says so: ${what}`, async () => {
    const {page, shown} = await RunPage(archive(), {query});
    assert.equal(shown.status, status);
    assert.doesNotMatch(shown.summary, /^complete/);
    const after = await page.evaluate(() => ({
      download: document.getElementById('download-button').textContent,
      replace: document.getElementById('replace-section').hidden,
      tree: document.getElementById('tree-summary').textContent,
    }));
    assert.equal(after.download, 'Download what was extracted (partial)');
    assert.equal(after.replace, true, 'the replace step is offered');
    if (tree) assert.match(after.tree, tree);
    else assert.equal(after.tree, 'No files were extracted; the tree holds only the log KALDEREX.LOG.');
    await page.close();
  });
}

test('an archive too large is refused before the run shown goes', async () => {
  const page = await OpenPage();
  const before = await Pick(page, Sample);
  const archive = path.join(scratch, 'HUGE2.ARC');
  fs.closeSync(fs.openSync(archive, 'w'));
  fs.truncateSync(archive, 256 * MiB + 1);
  const after = await Pick(page, archive);
  assert.match(after.status, /^HUGE2\.ARC is 268,435,457 bytes, more than the 256 MiB/);
  assert.deepEqual({...after, status: ''}, {...before, status: ''});
  assert.equal(await page.evaluate(() => document.getElementById('replace-section').hidden), false);
  await page.close();
});

// A tree of 20,020 files, one folder of 1,000 among them: the preview of a
// file far down the page must be where the user looks.
let wide = null;
function WideArchive() {
  if (!wide) {
    const files = {};
    for (let i = 0; i < 1000; ++i) files[`BIG/F${String(i).padStart(4, '0')}.TXT`] = Buffer.from(`file ${i}\r\n`);
    for (let i = 0; i < 19020; ++i) files[`D${i % 19}/G${i}.DAT`] = Buffer.from([i & 0xff, 1, 2]);
    wide = TreeArchive('WIDE.ARC', files);
  }
  return wide;
}

// Whether the preview is wholly inside the viewport.
function PreviewInView(page) {
  return page.evaluate(() => {
    const box = document.getElementById('preview').getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight &&
        box.right <= innerWidth;
  });
}

// The 96th file of BIG/ (F0095.TXT), scrolled to and clicked.
async function ClickDeepFile(page) {
  const button = await page.waitForFunction(() => [...document.querySelectorAll('#tree button.name')]
      .find((b) => b.textContent === 'F0095.TXT'));
  await button.evaluate((b) => b.scrollIntoView({block: 'center'}));
  await button.click();
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  await Settled(page);
  return button;
}

test('the preview in view on a tree of 20,020 files: beside the tree on a desktop, by keyboard, and over it on a phone', async () => {
  const page = await OpenPage({viewport: {width: 1400, height: 900}});
  await Pick(page, WideArchive());
  const button = await ClickDeepFile(page);
  assert.equal(await PreviewInView(page), true);
  assert.equal(await page.evaluate(() => document.querySelector('#preview-body pre').textContent), 'file 95\n');
  await page.screenshot({path: path.join(Screenshots, 'browser-large.png')});
  // The tree scrolls on; the preview stays.
  await page.evaluate(() => scrollBy(0, 600));
  await Settled(page);
  assert.equal(await PreviewInView(page), true);
  await ExpectNoAxeViolations(page, 'a preview open on a large archive');

  // By keyboard: Enter shows the file and moves into the preview, its
  // download a few Tabs on; Escape goes back to the same row.
  await button.focus();
  await page.keyboard.press('ArrowDown');  // nothing: buttons do not move
  await button.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('preview').contains(document.activeElement));
  let tabs = 0;
  while (!await page.evaluate(() => document.activeElement.matches('#preview-body a[download]'))) {
    await page.keyboard.press('Tab');
    assert.ok(++tabs < 6, 'the download is more than 5 Tabs into the preview');
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'F0095.TXT');
  assert.equal(await page.evaluate(() => document.getElementById('preview').open), true);
  await page.close();

  const phone = await OpenPage({viewport: Phone});
  await Pick(phone, WideArchive());
  await ClickDeepFile(phone);
  assert.equal(await PreviewInView(phone), true);
  assert.equal(await phone.evaluate(() => document.getElementById('preview').matches(':modal')), true);
  // The Back gesture closes it, and the focus is on the row again.
  await phone.evaluate(() => history.back());
  await phone.waitForFunction(() => !document.getElementById('preview').open);
  assert.equal(await phone.evaluate(() => document.activeElement.textContent), 'F0095.TXT');
  await ClickDeepFile(phone);
  await phone.click('#preview .close');
  assert.equal(await phone.evaluate(() => document.getElementById('preview').open), false);
  assert.equal(await phone.evaluate(() => document.activeElement.textContent), 'F0095.TXT');
  await phone.close();
});

// A screen of code page 437: a box of double lines (35 % of its bytes box
// drawing), a smiling face and 80 columns to a line.
function Screen() {
  const line = (left, fill, right) => left + fill.repeat(78) + right + '\r\n';
  const middle = '\xba' + ' \x01 KALDEREX'.padEnd(78) + '\xba\r\n';
  return Buffer.from(line('\xc9', '\xcd', '\xbb') + middle + 'plain text, and more of it.\r\n'.repeat(6) +
      line('\xc8', '\xcd', '\xbc'), 'latin1');
}

test('previews: a code page 437 screen shows as text, 80 columns wide, and switches to hex and back', async () => {
  const screen = Screen();
  const {page} = await RunPage(TreeArchive('SCREEN.ARC', {'SCREEN.TXT': screen}), {viewport: {width: 1400, height: 900}});
  await (await page.$$('#tree button.name'))[1].click();  // after KALDEREX.LOG
  await page.waitForFunction(() => document.querySelector('#preview-body pre'));
  const pre = () => page.evaluate(() => {
    const shown = document.querySelector('#preview-body pre');
    return {text: shown.textContent, hex: shown.classList.contains('hex'),
      fits: shown.scrollWidth <= shown.clientWidth};
  });
  let shown = await pre();
  assert.equal(shown.hex, false);
  assert.equal(shown.text.split('\n')[0], '\u2554' + '\u2550'.repeat(78) + '\u2557');
  assert.equal(shown.text.split('\n')[1], '\u2551 \u263a KALDEREX' + ' '.repeat(67) + '\u2551');
  assert.equal(shown.fits, true, '80 columns do not fit');
  const views = async () => page.evaluate(() => [...document.querySelectorAll('#preview .views button')]
      .map((button) => button.textContent + (button.getAttribute('aria-pressed') === 'true' ? '*' : '')));
  assert.deepEqual(await views(), ['Text*', 'Hex']);
  await page.click('#preview .views button:nth-child(2)');
  await page.waitForFunction(() => document.querySelector('#preview-body pre.hex'));
  shown = await pre();
  assert.match(shown.text, /^00000000  c9 cd cd /);
  assert.deepEqual(await views(), ['Text', 'Hex*']);
  await page.close();
});

// Picked files and folders download as one zip; Shift picks a range.
test('several files at once: a folder and a range picked, one zip of them; the filter takes *.VOC; expand and collapse all', async () => {
  const files = {'A/ONE.TXT': Buffer.from('one'), 'A/B/TWO.TXT': Buffer.from('two'), 'C/X1.VOC': Buffer.from('x1'),
    'C/X2.VOC': Buffer.from('x2'), 'C/X3.DAT': Buffer.from('x3'), 'C/X4.VOC': Buffer.from('x4'),
    'D/E/F.VOC': Buffer.from('f'), 'TOP.TXT': Buffer.from('top')};
  const archive = TreeArchive('PICK.ARC', files);
  const native = NativeRun(archive);
  const {page} = await RunPage(archive);
  const Box = (label) => page.$(`#tree input[aria-label="${label}"]`);
  await (await Box('Pick the folder A/')).click();
  await (await Box('Pick C/X1.VOC')).click();
  await page.keyboard.down('Shift');
  await (await Box('Pick C/X3.DAT')).click();
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => document.getElementById('download-picked').textContent),
      'Download the picked files (5 files, 12 B)');
  // The folder C/ shows some of it picked.
  assert.equal(await (await Box('Pick the folder C/')).evaluate((box) => box.indeterminate), true);
  const zip = unzipSync(fs.readFileSync(await Downloaded(page, '#download-picked', '-picked.zip')));
  const picked = ['A/', 'A/B/', 'A/B/TWO.TXT', 'A/ONE.TXT', 'C/', 'C/X1.VOC', 'C/X2.VOC', 'C/X3.DAT'];
  assert.deepEqual(Object.keys(zip).sort(), picked);
  for (const name of picked) assert.ok(native.tree.get(name).equals(Buffer.from(zip[name])), name);

  await page.type('#tree-filter', '*.voc');
  await page.waitForFunction(() => document.getElementById('tree-summary').textContent === '4 files match.');
  assert.equal(await page.evaluate(() => document.getElementById('tree').innerText),
      'C/X1.VOC\n2 B\nC/X2.VOC\n2 B\nC/X4.VOC\n2 B\nD/E/F.VOC\n1 B');
  await page.evaluate(() => (document.getElementById('tree-filter').value = ''));
  await page.type('#tree-filter', 'd/*/f.*');
  await page.waitForFunction(() => document.getElementById('tree-summary').textContent === '1 file matches.');
  await page.evaluate(() => (document.getElementById('tree-filter').value = ''));
  await page.type('#tree-filter', ' ');
  await page.waitForFunction(() => /^Choose/.test(document.getElementById('tree-summary').textContent));
  const open = () => page.evaluate(() => [...document.querySelectorAll('#tree details')].map((d) => d.open));
  assert.deepEqual(await open(), [true, false, true, true, false]);
  await page.click('#open-all');
  assert.deepEqual(await open(), [true, true, true, true, true]);
  await page.click('#close-all');
  assert.deepEqual(await open(), [false, false, false, false, false]);
  await page.close();
});

// The console's end stays in view as the run writes, unless the user reads
// higher up; "Follow the console" brings it back.
test('the console follows a long run to its end, and stops following while the user reads higher up', async () => {
  const atEnd = (page) => page.evaluate(() => {
    const box = document.getElementById('console');
    return box.scrollHeight - box.scrollTop - box.clientHeight < 2;
  });
  const page = await OpenPage();
  await Pick(page, WideArchive());
  await Settled(page);
  assert.equal(await atEnd(page), true);
  assert.equal(await page.evaluate(() => document.getElementById('follow-button').hidden), true);

  await (await page.$('#archive-input')).uploadFile(WideArchive());
  await page.waitForFunction(() => document.getElementById('console').textContent.length > 20000, {polling: 20});
  const box = await (await page.$('#console')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({deltaY: -300});
  await page.waitForFunction(() => document.getElementById('stop-button').disabled, {timeout: 120_000});
  await Settled(page);
  assert.equal(await atEnd(page), false);
  assert.equal(await page.evaluate(() => document.getElementById('follow-button').hidden), false);
  await page.click('#follow-button');
  await page.waitForFunction(() => {
    const box = document.getElementById('console');
    return box.scrollHeight - box.scrollTop - box.clientHeight < 2;
  }, {timeout: 5000});
  assert.equal(await page.evaluate(() => document.getElementById('follow-button').hidden), true);
  await page.close();
});

// A name or a level longer than 255 bytes as UTF-8 (each 0xB0 is the three
// bytes of U+2591): the run ends as natively on Linux.
for (const {what, directory, name} of [
  {what: 'a level', directory: '\xb0'.repeat(100), name: 'F'},
  {what: 'a name', directory: '.', name: '\xb0'.repeat(90)},
]) {
  test(`${what} past 255 bytes as UTF-8 ends the run as natively: Runtime error 003 at OpenOutput`, async () => {
    const archive = Write('LONG.ARC', StoredArchive([
      {name: Buffer.from('FIRST.TXT'), data: Buffer.from('first')},
      {name: Buffer.from(name, 'latin1'), data: Buffer.from('x')},
    ], Buffer.from(directory, 'latin1')));
    const native = NativeRun(archive);
    assert.equal(native.status, 3);
    const {page, shown} = await RunPage(archive);
    assert.match(shown.console, /\.\.\. Runtime error 003 at OpenOutput\.\n$/);
    assert.match(shown.status, /^LONG\.ARC: Runtime error 3: path not found\. /);
    ExpectSameTree(await DownloadZip(page), native.tree);
    await page.close();
  });
}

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
  await page.waitForFunction(() => /Exit status|stopped|could not|out of memory/.test(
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
    'One file replaced:\nDATA/SHIPS.TXT',
    '4 other entries are kept as they were.',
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

test('replace files: new files are added where they go, what cannot go in is listed with why and left out', async () => {
  const archive = TreeArchive('TWICE.ARC', {'A/X.TXT': Buffer.from('a'), 'B/X.TXT': Buffer.from('b'),
    'C.TXT': Buffer.from('c')});
  const {page} = await RunPage(archive);
  const loose = Folder({'X.TXT': 'twice', 'NONE.TXT': 'none', 'KALDEREX.LOG': 'log'});
  await ChooseReplacements(page, '#replace-files', ...['X.TXT', 'NONE.TXT', 'KALDEREX.LOG'].map(
      (name) => path.join(loose, name)));
  // A folder's files go by their paths inside it.
  await ChooseReplacements(page, '#replace-folder',
      Folder({'A/X.TXT': 'new a', 'D/X.TXT': 'new d', 'C.TXT/Y': 'under a file', 'B': 'a folder'}));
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
    '3 files of the choice are not in the archive and will be added at their paths:',
    'D/X.TXT\nDROPPED.TXT\nNONE.TXT',
    '4 chosen files cannot go into the archive and will be left out:',
    'KALDEREX.LOG: the extractor\'s log, not a file of the archive\n' +
    'X.TXT: 2 extracted files have this name (A/X.TXT, B/X.TXT): choose or drop the folder that ' +
        'holds it, so that its path says which\n' +
    'B: an extracted folder has this path\n' +
    'C.TXT/Y: an extracted file has the name of one of the folders on this path',
  ].join('\n\n'));
  const packed = NativeRun(await Downloaded(page, '#pack-button', '.ARC'));
  assert.match(await PackResult(page), /\n1 entry replaced, 3 added, 2 kept, 0 files left out\n/);
  assert.deepEqual([...packed.tree].filter(([name]) => !name.endsWith('/') && name !== 'KALDEREX.LOG')
      .map(([name, bytes]) => name + ': ' + bytes).sort(), ['A/X.TXT: new a', 'B/X.TXT: b', 'C.TXT: c',
    'D/X.TXT: new d', 'DROPPED.TXT: dropped', 'NONE.TXT: none']);
  await page.close();
});

// kalderex-pack writes nothing (exit 2) when the new archive does not fit in
// the page's memory, which holds the packer's own memory too: the page shows
// its reason, the new archive by its name, no folder of the worker's.
test('replace files: a new archive past the memory limit (exit 2): the packer\'s reason, no path of the page\'s own', async () => {
  const {page} = await RunPage(Sample, {query: '?memory-limit=1000000'});
  await ChooseReplacements(page, '#replace-files', path.join(Folder({'SHIPS.TXT': 'new'}), 'SHIPS.TXT'));
  await page.click('#pack-button');
  const reason = 'cannot write the new archive beside: SAMPLE.ARC (the disk is full)';
  assert.equal(await PackResult(page), ['No new archive was written:', reason,
    'The new archive does not fit in the page\'s memory (976.6 KiB here). The command-line ' +
        'tool writes it.',
    'Exit status 2: nothing was written.', 'kalderex-pack wrote:', 'kalderex-pack: ' + reason,
  ].join('\n\n'));
  assert.equal(await page.$('#new-archive-link'), null);
  await page.close();
});

// Why no new archive was written, in the page's words: the packer's files
// not to be had (offline, or a site without them), or the original changed
// on the disk since it was picked.
test('replace files: a packer that cannot be loaded says so, not "try again"', async () => {
  const broken = fs.mkdtempSync(path.join(scratch, 'site-'));
  fs.cpSync(Site, broken, {recursive: true});
  fs.rmSync(path.join(broken, 'kalderex-pack.wasm'));
  fs.rmSync(path.join(broken, 'service-worker.js'));
  const brokenServer = await ServeSite(broken);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${brokenServer.address().port}/`, {waitUntil: 'load'});
  await Pick(page, Sample);
  await ChooseReplacements(page, '#replace-files', path.join(Folder({'SHIPS.TXT': 'new'}), 'SHIPS.TXT'));
  await page.click('#pack-button');
  assert.equal(await PackResult(page), 'The packer could not be loaded, so no new archive was ' +
      'written: the page may be offline, or its files changed on the server. Reload the page and ' +
      'try again.');
  await page.close();
  brokenServer.close();
});

test('replace files: an original changed on the disk since it was picked is named as such', async () => {
  const original = Write('CHANGING.ARC', fs.readFileSync(Sample));
  const {page} = await RunPage(original);
  await ChooseReplacements(page, '#replace-files', path.join(Folder({'SHIPS.TXT': 'new'}), 'SHIPS.TXT'));
  fs.appendFileSync(original, 'more');
  await page.click('#pack-button');
  assert.equal(await PackResult(page), 'The original archive CHANGING.ARC could not be read: it ' +
      'changed on the disk after it was chosen, or may no longer be read. Choose it again. No new ' +
      'archive was written.');
  await page.close();
});

// The native loop the page stands for: the archive extracted by the native
// tool, files written into the tree and files removed from it, then the
// native packer with the options given.
function NativeLoop(archive, {write = {}, remove = [], options = []}) {
  const work = fs.mkdtempSync(path.join(scratch, 'loop-'));
  const tree = path.join(work, 'tree');
  fs.mkdirSync(tree);
  execFileSync(Native, [archive], {cwd: tree, stdio: 'ignore'});
  for (const [relative, bytes] of Object.entries(write)) {
    fs.mkdirSync(path.dirname(path.join(tree, relative)), {recursive: true});
    fs.writeFileSync(path.join(tree, relative), bytes);
  }
  for (const relative of remove) fs.rmSync(path.join(tree, relative), {recursive: true});
  const target = path.join(work, 'NEW.ARC');
  const run = spawnSync(NativePack, [...options, archive, tree, target], {encoding: 'utf8'});
  return {status: run.status, stdout: run.stdout, stderr: run.stderr,
    archive: fs.existsSync(target) ? fs.readFileSync(target) : null};
}

// Picks a file or folder in the tree by its box.
async function PickInTree(page, label) {
  await (await page.$(`#tree input[aria-label="${label}"]`)).click();
}

// The whole loop in the page: a changed text saved as UTF-8, a new file in
// an old folder and new files in new folders, a folder's files left out by
// default, and a file removed with the folder it leaves empty. The dry run
// lists what will change and writes nothing; the real run gives native
// kalderex-pack's archive byte for byte, which extracts to the folder.
test('replace files: add, remove and a UTF-8 text: the dry run lists the changes, and the archive equals native kalderex-pack --sync --utf8', async () => {
  const ships = Buffer.from('Ships of the fleet\r\nCaf\u00e9 \u263a ready\r\n', 'utf8');
  const binary = Buffer.from([0, 1, 2, 0xff, 0, 0x80, 10, 13]);
  const chosen = {'DATA/SHIPS.TXT': ships, 'DATA/TEXT/NEW.TXT': Buffer.from('A new mission.\r\n'),
    'MODS/EXTRA/PATCH.DAT': binary, '.git/HEAD': Buffer.from('ref: refs/heads/main\n'),
    'README.TXT~': Buffer.from('a backup')};
  const {page} = await RunPage(Sample);
  await ChooseReplacements(page, '#replace-folder', Folder(chosen));
  await page.click('#utf8-box');
  await PickInTree(page, 'Pick SOUND/BEEP.VOC');
  await page.click('#remove-picked');
  assert.equal(await page.evaluate(() => document.getElementById('replace-matches').innerText), [
    'One chosen file matched an extracted file and will take its place:',
    'DATA/SHIPS.TXT (UTF-8, stored as code page 437)',
    '4 files of the choice are not in the archive and will be added at their paths:',
    '.git/HEAD (UTF-8, stored as code page 437)\nDATA/TEXT/NEW.TXT (UTF-8, stored as code page 437)\n' +
        'MODS/EXTRA/PATCH.DAT\nREADME.TXT~ (UTF-8, stored as code page 437)',
    'One file of the extracted tree will be removed from the archive:',
    'SOUND/BEEP.VOC',
  ].join('\n\n'));

  await page.click('#check-button');
  const dry = await PackResult(page);
  const Lines = (text) => text.split('\n').filter(Boolean);
  assert.deepEqual(Lines(dry.slice(0, dry.indexOf('kalderex-pack wrote:'))), [
    'Nothing is written yet. The new archive SAMPLE.ARC would hold these changes:',
    'One file replaced:', 'DATA/SHIPS.TXT',
    '2 files and one folder added:', 'MODS/EXTRA/', 'DATA/TEXT/NEW.TXT', 'MODS/EXTRA/PATCH.DAT',
    'One file and one folder removed:', 'SOUND/', 'SOUND/BEEP.VOC',
    '3 other entries would be kept as they were.',
    '2 chosen files would be excluded, as kalderex-pack excludes version-control folders, editor ' +
        'leftovers and system files (Thumbs.db, desktop.ini, .DS_Store) unless the archive holds them.',
    'Exit status 0: the new archive would be written, with nothing left out.',
  ]);
  assert.match(dry, /\ndry run, nothing written: 1 entry replaced, 2 added, 1 removed, 3 kept, 0 files left out, 2 excluded by default$/);
  assert.equal(await page.$('#new-archive-link'), null);
  await ExpectNoAxeViolations(page, 'after a dry run');
  await page.setViewport({width: 900, height: 2400});
  await Settled(page);
  await (await page.$('#replace-section')).screenshot({path: path.join(Screenshots, 'browser-replace.png')});
  await page.setViewport({width: 900, height: 1000});

  const archive = await Downloaded(page, '#pack-button', '.ARC');
  const packed = await PackResult(page);
  assert.match(packed, /^The new archive SAMPLE\.ARC \([\d,]+ bytes\) is written\.\n\nOne file replaced:/);
  const native = NativeLoop(Sample, {write: chosen, remove: ['SOUND'],
    options: ['--threads', '1', '--sync', '--utf8', 'DATA/SHIPS.TXT']});
  assert.equal(native.status, 0, native.stderr);
  assert.ok(fs.readFileSync(archive).equals(native.archive), 'the page\'s archive differs from the native packer\'s');
  assert.ok(packed.endsWith('kalderex-pack wrote:\n\n' + native.stdout.trimEnd() +
      '\n\nThe download has begun. Keep the original archive as your backup.\n\nDownload SAMPLE.ARC again'), packed);
  const after = NativeRun(archive);
  assert.equal(after.status, 0);
  assert.deepEqual([...after.tree.keys()].sort(), ['DATA/', 'DATA/SHIPS.TXT', 'DATA/TEXT/',
    'DATA/TEXT/MISSION.TXT', 'DATA/TEXT/NEW.TXT', 'KALDEREX.LOG', 'MODS/', 'MODS/EXTRA/',
    'MODS/EXTRA/PATCH.DAT', 'README.TXT']);
  assert.ok(after.tree.get('DATA/SHIPS.TXT').equals(Buffer.from('Ships of the fleet\r\nCaf\x82 \x01 ready\r\n', 'latin1')));
  assert.ok(after.tree.get('MODS/EXTRA/PATCH.DAT').equals(binary));
  await ExpectNoAxeViolations(page, 'after packing with additions and removals');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// What kalderex-pack refuses or warns of, the page shows as it said it,
// the same lines as the native packer's on the same folder and options.
for (const {what, write, utf8, dry, status, warning} of [
  {what: 'a new name with no code page 437 form, in the dry run', write: {'LEVEL2/5\u20ac.TXT': 'five'},
    dry: true, status: 2},
  {what: 'a UTF-8 text with a character code page 437 lacks', utf8: true,
    write: {'DATA/SHIPS.TXT': 'Ships\r\nfor 5\u20ac each\r\n'}, status: 2},
  {what: 'a text chosen as UTF-8 that is not', utf8: true,
    write: {'DATA/SHIPS.TXT': Buffer.from('Caf\x82 of the fleet\r\n', 'latin1')}, status: 2},
  {what: 'a UTF-8 text not chosen as such', write: {'DATA/SHIPS.TXT': 'Caf\u00e9 of the fleet\r\n'},
    status: 0, warning: 'DATA/SHIPS.TXT is UTF-8 text with characters beyond ASCII, and the entry ' +
        'it replaces is not: the game shows its bytes as code page 437 (tick \u201cThe chosen text ' +
        'files are UTF-8\u201d to store it as code page 437)'},
]) {
  test(`replace files: ${what}: kalderex-pack's own words, exit status ${status}`, async () => {
    const {page} = await RunPage(Sample);
    await ChooseReplacements(page, '#replace-folder', Folder(write));
    if (utf8) await page.click('#utf8-box');
    await page.click(dry ? '#check-button' : '#pack-button');
    const shown = await PackResult(page);
    const native = NativeLoop(Sample, {write, options: ['--threads', '1', ...(dry ? ['--dry-run'] : []),
      ...Object.keys(write).flatMap((relative) => (utf8 ? ['--utf8', relative] : []))]});
    assert.equal(native.status, status);
    const errors = native.stderr.trimEnd().split('\n');
    if (status === 2) {
      assert.equal(shown.slice(0, shown.indexOf('\n\nExit status')), [dry ?
        'The new archive could not be written:' : 'No new archive was written:',
        errors.map((line) => line.replace(/^kalderex-pack: /, '')).join('\n')].join('\n\n'));
      assert.equal(await page.$('#new-archive-link'), null);
    } else {
      assert.ok(shown.includes('\n\nWarnings:\n\n' + warning + '\n\n'), shown);
      assert.match(errors[0], /^kalderex-pack: warning: DATA\/SHIPS\.TXT is UTF-8 text /);
    }
    assert.match(shown, new RegExp(`\n\nExit status ${status}: `));
    assert.ok(shown.endsWith('kalderex-pack wrote:\n\n' + [native.stdout.trimEnd(), ...errors]
        .filter(Boolean).join('\n') + (status === 2 ? '' :
      '\n\nThe download has begun. Keep the original archive as your backup.\n\nDownload SAMPLE.ARC again')),
    shown);
    await page.close();
  });
}

// A text chosen as UTF-8 goes to the packer as itself alone: its name's
// "[1]" is no set of characters that would take in X1.TXT, a code page 437
// text beside it that is not UTF-8.
test('replace files: a UTF-8 text named X[1].TXT is stored as code page 437, X1.TXT beside it untouched', async () => {
  const cp437 = Buffer.from('Caf\x82\r\n', 'latin1');
  const archive = TreeArchive('BRACKETS.ARC', {'DATA/X1.TXT': cp437, 'DATA/OTHER.TXT': Buffer.from('A\r\n')});
  const {page} = await RunPage(archive);
  await ChooseReplacements(page, '#replace-folder', Folder({'DATA/X[1].TXT': 'Caf\u00e9 [1]\r\n'}));
  await page.click('#utf8-box');
  const packed = NativeRun(await Downloaded(page, '#pack-button', '.ARC'));
  assert.match(await PackResult(page), /\n0 entries replaced, 1 added, 2 kept, 0 files left out\n/);
  assert.ok(packed.tree.get('DATA/X[1].TXT').equals(Buffer.from('Caf\x82 [1]\r\n', 'latin1')));
  assert.ok(packed.tree.get('DATA/X1.TXT').equals(cp437));
  await page.close();
});

// On a phone: the step's new controls are large enough to tap, its words
// speak of no keys, and a removal's dry run lists it.
test('replace files on a phone: a picked file removed, the dry run, no target under 24 px, no words of keys, axe finds nothing', async () => {
  const {page} = await RunPage(Sample, {viewport: Phone});
  await PickInTree(page, 'Pick README.TXT');
  assert.equal(await page.$eval('#remove-picked', (button) => button.disabled), false);
  await page.click('#remove-picked');
  await page.click('#check-button');
  const dry = await PackResult(page);
  assert.match(dry, /^Nothing is written yet\. The new archive SAMPLE\.ARC would hold these changes:\n\nOne file removed:\nREADME\.TXT\n\n4 other entries would be kept as they were\.\n/);
  assert.match(dry, /\ndry run, nothing written: 0 entries replaced, 1 removed, 4 kept, 0 files left out$/);
  assert.equal(await KeyWords(page), null);
  assert.deepEqual(await SmallTargets(page), []);
  await ExpectNoAxeViolations(page, 'after a dry run, phone');
  await page.close();
});

// Offline: the service worker has kept the site, so a reload without the
// server works, and so does the sample that the site serves; the page can
// be installed.
test('offline: a reload with the server stopped works, and "Try the sample" runs the sample', async () => {
  const own = await ServeSite(Site);
  const page = await browser.newPage();
  page.on('pageerror', (error) => assert.fail(String(error)));
  await page.goto(`http://127.0.0.1:${own.address().port}/`, {waitUntil: 'load'});
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, {timeout: 30_000});
  const session = await page.createCDPSession();
  assert.deepEqual((await session.send('Page.getInstallabilityErrors')).installabilityErrors, []);
  own.closeAllConnections();
  await new Promise((resolve) => own.close(resolve));
  await page.reload({waitUntil: 'load'});
  await page.click('#sample-button');
  await page.waitForFunction(() => document.getElementById('stop-button').disabled &&
      /^SAMPLE\.ARC: /.test(document.getElementById('status').textContent), {timeout: 60_000});
  assert.match((await Shown(page)).status, /^SAMPLE\.ARC: complete\. SAMPLE\.zip/);
  ExpectSameTree(await DownloadZip(page), NativeRun(Sample).tree);
  await page.close();
});

// From a folder the browser blocks the page's module: the page says why.
test('opened from a folder (file://): a notice says that the page needs a web server', async () => {
  const page = await browser.newPage();
  await page.goto('file://' + path.join(Site, 'index.html'), {waitUntil: 'load'});
  assert.match(await page.evaluate(() => {
    const notice = document.getElementById('server-notice');
    return notice.offsetHeight > 0 ? notice.innerText : 'hidden';
  }), /^This page needs a web server\. .* python3 -m http\.server 8016/s);
  await page.close();
});

// The browser's memory (PSS of all its processes) above what it held with
// the page loaded: the peak while packing one changed file into a 64 MiB
// archive against the peak of extracting it (about 250 MiB). Each copy of
// the zip, of every file or of the new archive would add a quarter of that;
// a packer that made them all took 1.9 times. (web/measure.mjs checks the
// goal of twice on the real-sized archive.)
test('replace files: packing one file of a 64 MiB archive takes at most 1.6 times the memory of its extraction', async () => {
  const page = await OpenPage();
  await new Promise((resolve) => setTimeout(resolve, 500));
  const pid = browser.process().pid;
  const loaded = BrowserMemory(pid);
  const Peak = async (during) => {
    let peak = BrowserMemory(pid);
    const sampler = setInterval(() => (peak = Math.max(peak, BrowserMemory(pid))), 20);
    await during();
    clearInterval(sampler);
    return Math.max(peak, BrowserMemory(pid)) - loaded;
  };
  const extraction = await Peak(() => Pick(page, LargeArchive()));
  await ChooseReplacements(page, '#replace-files', path.join(Folder({'.keep': 'changed'}), '.keep'));
  const packing = await Peak(async () => {
    await Downloaded(page, '#pack-button', '.ARC');
    await PackResult(page);
  });
  assert.match(await PackResult(page), /^The new archive LARGE\.ARC \(/);
  assert.ok(packing <= 1.6 * extraction, `packing ${(packing / MiB).toFixed(0)} MiB, extraction ` +
      `${(extraction / MiB).toFixed(0)} MiB`);
  console.log(`memory above the loaded page: extraction ${(extraction / MiB).toFixed(0)} MiB, ` +
      `packing ${(packing / MiB).toFixed(0)} MiB`);
  await page.close();
});
