// The page around the tool: takes one archive, runs KALDEREX on it in a
// worker, streams the console and the progress, then tells what the run
// did, lists the tree it left and offers it as a zip, file by file and as
// the zip of the files picked; then the step that puts changed files back
// into the archive (replace.js). Everything it says about a run it reads
// from what the tool wrote: the console, the exit status and the files.
import {Paragraph, Unreadable} from './elements.js';
import {ShownName} from './glyphs.js';
import {Preview} from './preview.js';
import {ReplaceStep} from './replace.js';
import {BuildTree, ExactSize, FormatSize, LogName, TreeView} from './tree.js';
import {ZipOfEntries} from './zip-format.js';

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;
// The page holds the archive and everything extracted from it in memory:
// larger archives are left to the command-line tool.
const LargestArchive = 256 * MiB;

// The memory a run may fill with files (the archive included): a sixth of
// the machine's memory as the browser tells it (navigator.deviceMemory, in
// GiB; 4 when it does not say), at most 1.5 GiB. A write past it fails as a
// full disk does. "?memory-limit=BYTES" in the page's address lowers it (the
// tests use a small one).
function MemoryLimit() {
  const limit = Math.min(1.5 * GiB, (navigator.deviceMemory || 4) * GiB / 6);
  const asked = Number(new URLSearchParams(location.search).get('memory-limit'));
  return asked > 0 ? Math.min(asked, limit) : Math.floor(limit);
}

// What an exit status means, as doc/exit-status.md tells it.
const ExitMeanings = new Map([
  [0, 'the run completed'],
  [64, 'incorrect number of parameters'],
  [66, 'the archive does not open'],
  [100, 'the archive ended early (a short read)'],
  [101, 'the disk is full (a short write)'],
  [203, 'out of memory for the directory list'],
  [1, 'a failure of some other kind'],
  [2, 'file not found'],
  [3, 'path not found'],
  [4, 'too many open files'],
  [5, 'access denied (or a path that would leave the tree)'],
  [6, 'invalid handle'],
  [8, 'not enough memory'],
  [150, 'write-protected'],
  [160, 'device failure on a write'],
  [161, 'device failure on a read'],
  [162, 'device failure'],
]);

// What a run-time error means in the status line, shorter than above.
function Cause(code, tablesRead, full) {
  if (code === 100) {
    return 'the archive ends early' + (tablesRead ? '' : ' (this may not be an archive of the game)');
  }
  if (code === 101 && full) return 'the output did not fit in the page\'s memory';
  return ExitMeanings.get(code) || 'a failure of some other kind';
}

const Sentences = {
  internal: 'The extractor stopped unexpectedly, so this run left nothing to download. ' +
      'Try again, or use the command-line tool.',
  memory: 'The page ran out of memory, so this run left nothing to download. ' +
      'Use the command-line tool for this archive.',
  stopped: 'Stopped. A stopped run leaves nothing to download.',
  replaced: 'Stopped: another archive was chosen.',
};

const $ = (id) => document.getElementById(id);
const input = $('archive-input');
const dropZone = $('drop-zone');
const statusLine = $('status');
const progressBox = $('progress-box');
const progressBar = $('progress');
const progressLabel = $('progress-label');
const summary = $('summary');
const consoleBlock = $('console');
const consoleNews = $('console-news');
const treeSummary = $('tree-summary');
const treeTools = $('tree-tools');
const treeFilter = $('tree-filter');
const stopButton = $('stop-button');
const downloadButton = $('download-button');
const followButton = $('follow-button');
const pickedButton = $('download-picked');
const pickNoneButton = $('pick-none');
const tree = new TreeView($('tree'), ShowFile, () => Picked());
const preview = new Preview($('preview'), (node) => tree.ButtonOf(node)?.focus());
const replaceStep = new ReplaceStep(() => (shownRun && shownRun.zip ? shownRun : null),
    () => tree.Picked().map((node) => node.path));

let spare = null;  // the workers of the next run, started ahead, the tool ready
let runs = 0;
let run = null;  // the current run: {id, name, workers, console, zip, ...}
let shownRun = null;  // the finished run whose tree is shown
let download = null;  // {url, name} of the last run's zip

// The two workers of a run: the tool's, and the zipper, which makes the zip
// of each file the tool closes, beside the run; the tool's worker talks to
// it over a channel of their own. A worker that fails (its scripts do not
// load, or it dies) ends the run it serves, whenever it fails: a spare may
// fail before its run.
function NewWorkers() {
  const workers = {tool: new Worker('worker.js'), zipper: new Worker('zipper.js', {type: 'module'}),
    failed: false};
  const channel = new MessageChannel();
  workers.tool.postMessage({type: 'zipper', port: channel.port1}, [channel.port1]);
  workers.zipper.postMessage({type: 'tool', port: channel.port2}, [channel.port2]);
  const Failed = (event) => {
    event.preventDefault?.();
    if (event.message) console.error(event.message);
    workers.failed = true;
    if (run && run.workers === workers) End(Sentences.internal);
  };
  for (const worker of [workers.tool, workers.zipper]) {
    worker.addEventListener('error', Failed);
    worker.addEventListener('messageerror', Failed);
  }
  workers.Terminate = () => {
    workers.tool.terminate();
    workers.zipper.terminate();
  };
  return workers;
}

function TakeWorkers() {
  const workers = spare || NewWorkers();
  spare = null;
  return workers;
}

function StartSpare() {
  if (!spare) spare = NewWorkers();
}

function ForgetDownload() {
  if (download) URL.revokeObjectURL(download.url);
  download = null;
  downloadButton.disabled = true;
  downloadButton.textContent = 'Download zip';
}

// Hands a Blob to the browser as a download of that name.
function Save(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// Everything a run shows goes when the next one starts.
function Reset() {
  ForgetDownload();
  replaceStep.Reset();
  shownRun = null;
  tail.textContent = '';
  consoleBlock.replaceChildren(tail);
  consoleNews.textContent = '';
  Follow(true);
  summary.replaceChildren(Paragraph('Nothing extracted yet.'));
  ClearTree('Nothing extracted yet.');
  ShowProgress(null);
}

function ClearTree(sentence) {
  tree.Clear();
  preview.Clear();
  Picked();
  treeSummary.textContent = sentence;
  treeTools.hidden = true;
  treeFilter.value = '';
}

// A label and how far: done of total, or a bar that only shows that
// something is under way when total is not given.
function ShowProgress(label, done, total) {
  progressBox.hidden = label === null;
  if (label === null) return;
  progressLabel.textContent = label;
  if (total === undefined) progressBar.removeAttribute('value');
  else progressBar.value = total > 0 ? Math.min(1, done / total) : 0;
}

// The console: the tool's own line ends are CR LF, shown as one line end
// each. Text reaches the box once per frame.
function ShowConsole(current, text) {
  if (current.pendingCr) text = '\r' + text;
  current.pendingCr = text.endsWith('\r');
  if (current.pendingCr) text = text.slice(0, -1);
  text = text.replace(/\r\n/g, '\n');
  current.console += text;
  current.unshown += text;
  if (!current.frameAsked) {
    current.frameAsked = true;
    requestAnimationFrame(() => FlushConsole(current));
  }
}

// The console's text goes into blocks of whole lines, at most BlockLines
// each; the line being written stands in a last block of its own (tail),
// so a line written in pieces shows as one. A block out of sight is not laid
// out, and one in sight costs its lines only, however long the run.
const BlockLines = 100;
const tail = document.createElement('div');

function FlushConsole(current) {
  current.frameAsked = false;
  if (current !== run || !current.unshown) return;
  const text = current.line + current.unshown;
  current.unshown = '';
  const whole = text.lastIndexOf('\n') + 1;
  current.line = text.slice(whole);
  if (tail.parentNode !== consoleBlock) consoleBlock.append(tail);
  for (let at = 0; at < whole;) {
    let end = at;
    let lines = 0;
    while (lines < BlockLines && end < whole) {
      end = text.indexOf('\n', end) + 1;
      lines += 1;
    }
    const block = document.createElement('div');
    block.className = 'lines';
    block.textContent = text.slice(at, end);
    block.style.containIntrinsicSize = 'auto ' + (lines * 1.4) + 'em';
    consoleBlock.insertBefore(block, tail);
    at = end;
  }
  tail.textContent = current.line;
  FollowConsole();
  const now = performance.now();
  if (now - current.newsAt > 5000) {
    current.newsAt = now;
    consoleNews.textContent = 'The console shows ' + Lines(current.console) + ' lines so far.';
  }
}

// The console follows its text while its end is in view, and stops while
// the user reads higher up: only a scroll that the user made (a wheel, a
// touch, a key or the pointer on the box just before) changes that. A block
// is laid out at its true height only once drawn, so the end is looked for
// again on the frames after.
const consoleView = {follow: true, userAt: -Infinity};

function Follow(follow) {
  consoleView.follow = follow;
  followButton.hidden = follow;
  if (follow) FollowConsole();
}

function FollowConsole(frames = 10) {
  if (!consoleView.follow) return;
  consoleBlock.scrollTop = consoleBlock.scrollHeight;
  if (frames > 0) requestAnimationFrame(() => FollowConsole(frames - 1));
}

for (const type of ['wheel', 'touchstart', 'touchmove', 'pointerdown', 'keydown']) {
  consoleBlock.addEventListener(type, () => (consoleView.userAt = performance.now()),
      {passive: true});
}
// Out of sight, the console's blocks are not laid out: when it comes into
// view, its end is found again.
new IntersectionObserver((seen) => {
  if (seen.some((entry) => entry.isIntersecting)) FollowConsole();
}).observe(consoleBlock);
consoleBlock.addEventListener('scroll', () => {
  if (performance.now() - consoleView.userAt > 1000) return;
  const atEnd = consoleBlock.scrollHeight - consoleBlock.scrollTop - consoleBlock.clientHeight < 8;
  if (atEnd !== consoleView.follow) Follow(atEnd);
});

function Lines(text) {
  let lines = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines += 1;
  return lines;
}

function LastLine(text) {
  const end = text.endsWith('\n') ? text.length - 1 : text.length;
  return text.slice(text.lastIndexOf('\n', end - 1) + 1, end);
}

// The console's lines that hold the text, whole.
function LinesWith(text, wanted) {
  const found = [];
  for (let at = text.indexOf(wanted); at >= 0; at = text.indexOf(wanted, at + wanted.length)) {
    const end = text.indexOf('\n', at);
    found.push(text.slice(text.lastIndexOf('\n', at) + 1, end < 0 ? text.length : end));
  }
  return found;
}

function ZipName(archiveName) {
  const dot = archiveName.lastIndexOf('.');
  return (dot > 0 ? archiveName.slice(0, dot) : archiveName) + '.zip';
}

// A file too large for the page is refused before anything shown goes: the
// run shown before, or the one going on, stays.
async function Start(file) {
  if (file.size > LargestArchive) {
    statusLine.textContent = file.name + ' is ' + ExactSize(file.size) + ', more than the ' +
        '256 MiB (' + ExactSize(LargestArchive) + ') that this page takes. Use the command-line ' +
        'tool for larger archives.';
    return;
  }
  const limit = MemoryLimit();
  if (file.size >= limit) {
    statusLine.textContent = file.name + ' is ' + ExactSize(file.size) + ': more than the ' +
        FormatSize(limit) + ' of memory this page can use here. Use the command-line tool.';
    return;
  }
  if (run) End(Sentences.replaced);
  Reset();
  runs += 1;
  const current = {id: runs, file, name: file.name, limit, workers: TakeWorkers(), console: '',
    unshown: '', line: '', decoder: new TextDecoder(), pendingCr: false, frameAsked: false,
    newsAt: performance.now(), zip: null, starts: null, waiting: [], status: null};
  run = current;
  stopButton.disabled = false;
  statusLine.textContent = 'Reading ' + file.name + '\u2026';
  ShowProgress('Reading the archive');
  let bytes;
  try {
    bytes = await file.arrayBuffer();
  } catch (error) {
    if (current === run) End(Unreadable(error, 'The file'));
    return;
  }
  if (current !== run) return;  // stopped or replaced meanwhile
  statusLine.textContent = 'Extracting ' + file.name + '\u2026';
  Progress({done: 0, total: file.size});
  const OnMessage = (event) => {
    const message = event.data;
    if (current !== run || message.id !== current.id) return;  // an older run's
    if (message.type === 'console') {
      ShowConsole(current, current.decoder.decode(message.bytes, {stream: true}));
    }
    if (message.type === 'progress') Progress(message);
    if (message.type === 'ran') Ran(current, message);
    if (message.type === 'zipped') Zipped(current, message);
    if (message.type === 'failed') End(message.memory ? Sentences.memory : Sentences.internal);
  };
  const {tool, zipper, failed} = current.workers;
  tool.onmessage = OnMessage;
  zipper.onmessage = OnMessage;
  if (failed) {
    End(Sentences.internal);
    return;
  }
  tool.postMessage({type: 'run', id: current.id, name: file.name, bytes, limit}, [bytes]);
}

function Progress({done, total}) {
  ShowProgress('Extracting: ' + FormatSize(done) + ' of ' + FormatSize(total) + ' read',
      done, total);
}

// Ends the current run without a result: stopped, replaced or failed.
function End(sentence) {
  if (!run) return;
  const current = run;
  if (current.unshown) FlushConsole(current);
  run = null;
  current.workers.Terminate();
  for (const waiter of current.waiting) waiter.reject();
  stopButton.disabled = true;
  ForgetDownload();
  ShowProgress(null);
  ClearTree('Nothing extracted.');
  statusLine.textContent = sentence;
  summary.replaceChildren(Paragraph(sentence, 'headline'));
  summary.focus();  // the Stop button that had it is off now
  StartSpare();
}

// What the run's end says, in words, read from the console: the headline
// (the tool's status word or its abort message) and the lines below it for
// the result, and for the status line "complete", the run-time error and
// its cause, or the exit status and its meaning.
function Outcome(current, status, full) {
  const text = current.console;
  const abort = /Runtime error (\d{3}) at ([^.\n]*)\.$/.exec(LastLine(text));
  const meaning = ExitMeanings.get(status) || 'an exit status the tool does not give';
  const lines = [];
  let headline;
  let words;
  if (abort && Number(abort[1]) === status) {
    headline = 'Runtime error ' + abort[1] + ' at ' + abort[2];
    words = 'Runtime error ' + status + ': ' +
        Cause(status, text.includes('\u25A0 Extracting files...'), full);
    if (status === 101 && full) {
      lines.push(['The output does not fit in the page\'s memory (' + FormatSize(current.limit) +
          ' here): the run ended when it was full. What was extracted before stays ' +
          'downloadable. The command-line tool extracts the whole archive.', 'warning']);
    } else {
      lines.push(['The run ended early: ' + meaning + '.', 'warning']);
    }
    if (status === 100 && !text.includes('\u25A0 Extracting files...')) {
      lines.push(['The archive ended before its tables did: this may not be an archive of ' +
          'Starfleet Academy.', 'warning']);
    }
  } else {
    headline = LastLine(text).replace(/^.*\.\.\. /, '') || 'exit status ' + status;
    if (status !== 0) lines.push([meaning[0].toUpperCase() + meaning.slice(1) + '.', 'warning']);
    words = status === 0 ? 'complete' : status === 66 ? 'failed: ' + meaning :
      'exit status ' + status + ': ' + meaning;
  }
  lines.push(['Exit status ' + status + ': ' + meaning + '.']);
  return {headline, lines, words};
}

function Ran(current, message) {
  if (current.unshown) FlushConsole(current);
  const {status, entries, full} = message;
  current.entries = entries;
  current.status = status;
  const {headline, lines, words} = Outcome(current, status, full);
  current.words = words;
  const files = entries.filter((entry) => !entry.directory && entry.path !== LogName);
  const folders = entries.filter((entry) => entry.directory).length;
  const hasLog = entries.some((entry) => entry.path === LogName);
  const bytes = files.reduce((sum, entry) => sum + entry.size, 0);
  const unknown = LinesWith(current.console, ' --> unknown file entry format!');
  const partial = entries.filter((entry) => entry.partial);

  const shown = [Paragraph(headline, 'headline')];
  for (const [line, className] of lines) shown.push(Paragraph(line, className));
  shown.push(Paragraph('The tree holds ' + files.length +
      (files.length === 1 ? ' file' : ' files') +
      ' (' + FormatSize(bytes) + ')' +
      (folders ? ' in ' + folders + (folders === 1 ? ' folder' : ' folders') : '') +
      (hasLog ? ', and the log ' + LogName : '') + '.'));
  if (status === 0 && unknown.length === 0) {
    shown.push(Paragraph('Every entry of the archive was extracted.'));
  }
  if (unknown.length) {
    shown.push(Paragraph(
        (unknown.length === 1 ? 'One entry was' : unknown.length + ' entries were') +
        ' passed over as an unknown format, so the tree has no file for ' +
        (unknown.length === 1 ? 'it:' : 'them:'), 'warning'));
    const list = document.createElement('ul');
    for (const line of unknown.slice(0, 20)) {
      const item = document.createElement('li');
      item.className = 'mono';
      item.textContent = line;
      list.append(item);
    }
    if (unknown.length > 20) {
      list.append(Paragraph('and ' + (unknown.length - 20) + ' more (see the console).'));
    }
    shown.push(list);
  }
  if (partial.length) {
    shown.push(Paragraph((partial.length === 1 ? 'One file was' : partial.length + ' files were') +
        ' cut short and ' + (partial.length === 1 ? 'is' : 'are') + ' marked partial: ' +
        partial.map((entry) => ShownName(entry.path)).join(', ') + '.', 'warning'));
  }
  summary.replaceChildren(...shown);
  consoleNews.textContent = 'The console shows ' + Lines(current.console) + ' lines; the last: ' +
      LastLine(current.console);
  statusLine.textContent = 'Making the zip of ' + current.name + '\u2026';
  // The zipper has written every closed file already: what is left is short.
  ShowProgress('Making the zip');

  summary.focus();
  // The tree in a task of its own, so the page answers in between.
  setTimeout(() => {
    if (current !== run && current !== shownRun) return;
    tree.Show(BuildTree(entries));
    treeTools.hidden = files.length === 0;
    current.treeSentence = files.length ? Choose : 'No files were extracted' +
        (hasLog ? '; the tree holds only the log ' + LogName + '.' : '.');
    treeSummary.textContent = current.treeSentence;
  });
}

const Choose = 'Choose a file to look into it or to download it alone, or pick files and ' +
    'folders with their boxes to download them together.';

function Zipped(current, message) {
  current.zip = message.zip;
  current.starts = message.starts;
  for (const waiter of current.waiting) waiter.resolve();
  current.waiting = [];
  current.directory = message.directory;
  current.recordAt = message.recordAt;
  current.headers = message.headers;
  current.workers.Terminate();
  run = null;
  shownRun = current;
  stopButton.disabled = true;
  ShowProgress(null);
  download = {url: URL.createObjectURL(current.zip), name: ZipName(current.name)};
  downloadButton.disabled = false;
  const complete = current.status === 0;
  // Only a complete run's tree is the archive's, to put changed files into.
  if (complete) replaceStep.Offer();
  else downloadButton.textContent = 'Download what was extracted (partial)';
  statusLine.textContent = current.name + ': ' + current.words + '. ' + (complete ?
    download.name + ' (' + FormatSize(current.zip.size) + ') is ready to download.' :
    'What was extracted is ready to download (partial).');
  StartSpare();
}

// A file's bytes are a slice of the zip: its entries are stored as they are.
function FileData(current, node) {
  const slice = () => {
    const start = current.starts[node.index];
    return current.zip.slice(start, start + node.size);
  };
  if (current.zip) return Promise.resolve(slice());
  return new Promise((resolve, reject) => current.waiting.push({resolve, reject})).then(slice);
}

function ShowFile(node, byKeyboard) {
  const current = run && run.entries ? run : shownRun;
  if (!current) return;
  preview.Show(node, FileData(current, node), byKeyboard).catch(() => preview.Clear());
}

// The picked files, for their download: the button tells how many.
function Picked() {
  const picked = tree.Picked();
  const files = picked.filter((node) => !node.directory);
  const bytes = files.reduce((sum, node) => sum + node.size, 0);
  pickedButton.disabled = picked.length === 0;
  pickNoneButton.disabled = picked.length === 0;
  pickedButton.textContent = picked.length === 0 ? 'Download the picked files' :
    'Download the picked files (' + files.length + (files.length === 1 ? ' file, ' : ' files, ') +
      FormatSize(bytes) + ')';
  replaceStep.PicksChanged();
}

// The zip of the picked files and empty folders, with the folders that hold
// them, out of the run's zip.
function DownloadPicked() {
  const current = shownRun;
  const picked = tree.Picked();
  if (!current || !current.zip || !picked.length) return;
  const indices = new Set();
  for (const node of picked) {
    for (let at = node; at && at.path; at = at.parent) indices.add(at.index);
  }
  const zip = ZipOfEntries(current, [...indices].sort((a, b) => a - b));
  const name = ZipName(current.name);
  Save(zip, name.slice(0, -'.zip'.length) + '-picked.zip');
}

// The bundled sample archive, run as if picked.
async function TrySample() {
  let file;
  try {
    const response = await fetch('SAMPLE.ARC');
    if (!response.ok) throw new Error(response.statusText);
    file = new File([await response.blob()], 'SAMPLE.ARC');
  } catch {
    statusLine.textContent = 'The sample could not be loaded. Reload the page and try again.';
    return;
  }
  Start(file);
}

input.addEventListener('change', () => {
  const file = input.files[0];
  input.value = '';  // so that the same file, picked again, is a change again
  if (file) Start(file);
});
dropZone.addEventListener('click', () => input.click());
dropZone.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    input.click();
  }
});
for (const type of ['dragenter', 'dragover']) {
  dropZone.addEventListener(type, (event) => {
    event.preventDefault();
    dropZone.classList.add('active');
  });
}
dropZone.addEventListener('dragleave', () => dropZone.classList.remove('active'));
dropZone.addEventListener('drop', (event) => {
  event.preventDefault();
  dropZone.classList.remove('active');
  const files = event.dataTransfer.files;
  if (files.length !== 1) {
    statusLine.textContent = 'Drop exactly one archive.';
    return;
  }
  Start(files[0]);
});
stopButton.addEventListener('click', () => End(Sentences.stopped));
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && run && !event.defaultPrevented) {
    event.preventDefault();
    End(Sentences.stopped);
  }
});
let filterTimer = 0;
treeFilter.addEventListener('input', () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    const found = tree.Filter(treeFilter.value.trim());
    treeSummary.textContent = treeFilter.value.trim() ?
      found + (found === 1 ? ' file matches.' : ' files match.') : shownRun?.treeSentence || Choose;
  }, 150);
});
downloadButton.addEventListener('click', () => {
  if (!download) return;
  const link = document.createElement('a');
  link.href = download.url;
  link.download = download.name;
  document.body.append(link);
  link.click();
  link.remove();
});
$('open-all').addEventListener('click', () => tree.OpenAll(true));
$('close-all').addEventListener('click', () => tree.OpenAll(false));
pickedButton.addEventListener('click', DownloadPicked);
pickNoneButton.addEventListener('click', () => tree.PickNone());
followButton.addEventListener('click', () => Follow(true));
$('sample-button').addEventListener('click', TrySample);
// Offline: the service worker keeps the page, its scripts and the
// WebAssembly, where the browser allows one (https, or this machine).
if ('serviceWorker' in navigator && isSecureContext) {
  navigator.serviceWorker.register('service-worker.js').catch((error) => console.warn(error));
}
StartSpare();
