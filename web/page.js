// The page around the tool: takes one archive, runs KALDEREX on it in a
// worker, streams the console, lists the tree and offers it as a zip.
'use strict';

// The page holds the archive and everything extracted from it in memory, at
// times several copies of each: larger archives are left to the command-line
// tool.
const LargestArchive = 256 * 1024 * 1024;

// What an exit status means, as doc/exit-status.md tells it.
const ExitMeanings = new Map([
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

const input = document.getElementById('archive-input');
const dropZone = document.getElementById('drop-zone');
const statusLine = document.getElementById('status');
const meaningLine = document.getElementById('meaning');
const consoleBlock = document.getElementById('console');
const treeList = document.getElementById('tree');
const treeSummary = document.getElementById('tree-summary');
const stopButton = document.getElementById('stop-button');
const downloadButton = document.getElementById('download-button');

let worker = null;
let currentName = '';  // the archive of the current run
let download = null;  // {url, name} of the last run's zip
let consoleText = '';  // everything the console shows
let unshown = '';  // text not yet in the console block
let frameAsked = false;
let pendingCr = false;

function FormatSize(bytes) {
  if (bytes < 1024) return bytes + ' bytes';
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return value.toFixed(1) + ' ' + units[unit] + ' (' + bytes.toLocaleString('en') + ' bytes)';
}

function ForgetDownload() {
  if (download) URL.revokeObjectURL(download.url);
  download = null;
  downloadButton.disabled = true;
}

function Reset() {
  ForgetDownload();
  consoleText = '';
  unshown = '';
  pendingCr = false;
  consoleBlock.textContent = '';
  treeList.replaceChildren();
  treeSummary.textContent = 'Nothing extracted yet.';
  meaningLine.textContent = '';
}

// The tool's own line ends are CR LF; shown as one line end each. A run
// writes thousands of pieces: they reach the block once per frame.
function ShowConsole(text) {
  if (pendingCr) text = '\r' + text;
  pendingCr = text.endsWith('\r');
  if (pendingCr) text = text.slice(0, -1);
  text = text.replace(/\r\n/g, '\n');
  consoleText += text;
  unshown += text;
  if (!frameAsked) {
    frameAsked = true;
    requestAnimationFrame(FlushConsole);
  }
}

function FlushConsole() {
  frameAsked = false;
  if (!unshown) return;
  consoleBlock.append(unshown);
  unshown = '';
  consoleBlock.scrollTop = consoleBlock.scrollHeight;
}

// The status in words: the tool's last status word, or the abort message
// with what its code means.
function DescribeStatus(status) {
  if (status === 0) return {words: 'complete', meaning: 'Every file of the archive was extracted.'};
  const abort = /Runtime error (\d{3}) at ([^.\r\n]*)\./.exec(consoleText);
  const meaning = ExitMeanings.get(status) || 'exit status ' + status;
  if (abort && Number(abort[1]) === status) {
    return {
      words: 'Runtime error ' + abort[1] + ' at ' + abort[2],
      meaning: 'The run ended early: ' + meaning + '. The zip holds what was extracted up to then.',
    };
  }
  if (status === 66) return {words: 'failed', meaning: 'The archive does not open.'};
  return {words: 'exit status ' + status, meaning};
}

// A nested list: every directory holds its own entries.
function ShowTree(entries) {
  treeList.replaceChildren();
  const lists = new Map([['', treeList]]);
  let files = 0;
  let bytes = 0;
  for (const entry of entries) {
    const trimmed = entry.directory ? entry.path.slice(0, -1) : entry.path;
    const cut = trimmed.lastIndexOf('/');
    const parent = lists.get(cut < 0 ? '' : trimmed.slice(0, cut + 1)) || treeList;
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = trimmed.slice(cut + 1) + (entry.directory ? '/' : '');
    item.append(name);
    if (entry.directory) {
      const list = document.createElement('ul');
      item.append(list);
      lists.set(entry.path, list);
    } else {
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = FormatSize(entry.size);
      item.append(' ', size);
      files += 1;
      bytes += entry.size;
    }
    parent.append(item);
  }
  treeSummary.textContent = files + (files === 1 ? ' file, ' : ' files, ') + FormatSize(bytes) +
      ' in all (the log KALDEREX.LOG included).';
}

function Finish(message) {
  FlushConsole();
  worker.terminate();
  worker = null;
  stopButton.disabled = true;
  const {words, meaning} = DescribeStatus(message.status);
  statusLine.textContent = words;
  meaningLine.textContent = meaning;
  ShowTree(message.entries);
  const blob = new Blob([message.zip], {type: 'application/zip'});
  download = {url: URL.createObjectURL(blob), name: ZipName(currentName)};
  downloadButton.disabled = false;
}

function ZipName(archiveName) {
  const dot = archiveName.lastIndexOf('.');
  return (dot > 0 ? archiveName.slice(0, dot) : archiveName) + '.zip';
}

async function Start(file) {
  if (worker) Stop('Stopped: another archive was chosen.');
  Reset();
  if (file.size > LargestArchive) {
    statusLine.textContent = file.name + ' is ' + FormatSize(file.size) +
        ': this page takes archives up to 256 MiB. Use the command-line tool for larger ones.';
    return;
  }
  currentName = file.name;
  statusLine.textContent = 'Reading ' + file.name + '...';
  const bytes = await file.arrayBuffer();
  statusLine.textContent = 'Extracting ' + file.name + '...';
  worker = new Worker('worker.js');
  stopButton.disabled = false;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'console' || message.type === 'errors') ShowConsole(message.text);
    if (message.type === 'done') Finish(message);
    if (message.type === 'failed') Stop('The extractor failed: ' + message.text + '.');
  };
  worker.onerror = (event) => {
    event.preventDefault();
    Stop('The extractor stopped with an internal error: ' + (event.message || 'unknown') + '.');
  };
  worker.postMessage({name: file.name, bytes}, [bytes]);
}

function Stop(why) {
  if (!worker) return;
  FlushConsole();
  worker.terminate();
  worker = null;
  stopButton.disabled = true;
  ForgetDownload();
  statusLine.textContent = why;
  meaningLine.textContent = 'A stopped run leaves nothing to download.';
}

input.addEventListener('change', () => {
  if (input.files.length > 0) Start(input.files[0]);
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
stopButton.addEventListener('click', () => Stop('Stopped.'));
downloadButton.addEventListener('click', () => {
  if (!download) return;
  const link = document.createElement('a');
  link.href = download.url;
  link.download = download.name;
  document.body.append(link);
  link.click();
  link.remove();
});
