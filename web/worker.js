// Runs KALDEREX on one archive, in memory, and sends back what the page
// shows: the console as it is written and how far into the archive the tool
// has read; then the exit status and the tree as the tool left it; then the
// tree to the zipper (zipper.js, a worker beside this one, reached over a
// channel that the page gives), each file as the tool closes it; the zipper
// sends the page the zip. One pair of workers serves one run: the page
// starts them before the pick, so the tool is ready, and ends them to stop.
// Every message carries the run's id.
'use strict';

importScripts('kalderex.js');

// The archive alone in a folder, the tool in an empty folder beside it.
const ArchiveFolder = '/archive';
// How often, at most, the console and the progress go to the page: a run
// writes thousands of pieces, and one message each would keep the page busy.
const ReportEvery = 50;  // milliseconds

const ready = createKalderex({
  printErr: (text) => Report.Console(new TextEncoder().encode(text + '\n')),
});

// What goes to the page during the run, gathered and sent together. The
// console goes as the tool wrote it, UTF-8 bytes, and the page decodes it.
const Report = {
  id: 0,
  bytes: new Uint8Array(64 * 1024),  // the console not yet sent
  used: 0,
  last: new Uint8Array(0),  // the console's last bytes, for the zip's comment
  progress: null,
  sentAt: 0,
  Console(bytes) {
    if (this.used + bytes.length > this.bytes.length) {
      const larger = new Uint8Array(Math.max(this.bytes.length * 2, this.used + bytes.length));
      larger.set(this.bytes.subarray(0, this.used));
      this.bytes = larger;
    }
    this.bytes.set(bytes, this.used);
    this.used += bytes.length;
    this.Soon();
  },
  Progress(done, total) {
    this.progress = {done, total};
    this.Soon();
  },
  Soon() {
    if (performance.now() - this.sentAt >= ReportEvery) this.Now();
  },
  Now() {
    this.sentAt = performance.now();
    if (this.used) {
      const bytes = this.bytes.slice(0, this.used);
      if (bytes.length >= 512) {
        this.last = bytes.slice(-512);
      } else {
        const joined = new Uint8Array(this.last.length + bytes.length);
        joined.set(this.last);
        joined.set(bytes, this.last.length);
        this.last = joined.slice(-512);
      }
      postMessage({type: 'console', id: this.id, bytes}, [bytes.buffer]);
      this.used = 0;
    }
    if (this.progress) postMessage({type: 'progress', id: this.id, ...this.progress});
    this.progress = null;
  },
};

// Standard output of the tool becomes a device whose writes go to the page,
// the tool's UTF-8 glyphs as they come.
function ConnectConsole(FS) {
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    write(stream, buffer, offset, length) {
      Report.Console(buffer.subarray(offset, offset + length));
      return length;
    },
  });
  FS.mkdev('/dev/page-console', device);
  FS.close(FS.getStream(1));
  const stream = FS.open('/dev/page-console', 'w');
  if (stream.fd !== 1) throw new Error('the console is not standard output');
}

// The archive's reads tell how far the tool has come: the furthest byte read
// of the archive, against its size.
function WatchReads(FS, path, size) {
  const node = FS.lookupPath(path).node;
  const read = node.stream_ops.read;
  let furthest = 0;
  node.stream_ops = {...node.stream_ops, read(stream, buffer, offset, length, position) {
    const got = read(stream, buffer, offset, length, position);
    if (position + got > furthest) {
      furthest = position + got;
      Report.Progress(furthest, size);
    }
    return got;
  }};
}

// The files below root that the tool still holds open for writing when it
// ends: an abort leaves the file it was writing open, cut short.
function OpenOutputs(FS, root) {
  const open = new Set();
  for (const stream of FS.streams) {
    if (!stream || !FS.isFile(stream.node.mode) || (stream.flags & 3) === 0) continue;
    if (stream.path.startsWith(root + '/')) open.add(stream.path.slice(root.length + 1));
  }
  return open;
}

// Every directory and file below root, sorted by path; files with their
// size and whether the run left them cut short. nodes holds each entry's
// node of the file system, in the same order.
function ListTree(FS, root, Size) {
  const partial = OpenOutputs(FS, root);
  const found = [];
  const walk = (folder, prefix) => {
    for (const name of FS.readdir(root + '/' + prefix)) {
      if (name === '.' || name === '..') continue;
      const node = FS.lookupNode(folder, name);
      const path = prefix + name;
      if (FS.isDir(node.mode)) {
        found.push({entry: {path: path + '/', size: 0, directory: true, partial: false}, node});
        walk(node, path + '/');
      } else if (FS.isFile(node.mode)) {
        const size = Size(node);
        found.push({entry: {path, size, directory: false, partial: partial.has(path)}, node});
      }
    }
  };
  walk(FS.lookupPath(root).node, '');
  found.sort((a, b) => (a.entry.path < b.entry.path ? -1 : a.entry.path > b.entry.path ? 1 : 0));
  return {entries: found.map((item) => item.entry), nodes: found.map((item) => item.node)};
}

// A file's bytes in the in-memory file system, as bytes without a copy: its
// storage may be a view of another type (a file's first write keeps a slice
// of the tool's memory, an Int8Array). Storage grown by doubling may be
// twice the file: then only the bytes go on, copied.
function FileBytes(node) {
  const storage = node.contents;
  if (!storage) return new Uint8Array(0);
  const bytes = new Uint8Array(storage.buffer, storage.byteOffset, node.usedBytes);
  return bytes.length * 2 > storage.length ? bytes : bytes.slice();
}

// Each file the tool writes below root goes to the zipper once the tool
// closes it, and any still open when the tool has ended (cut short) goes
// after the run. Its bytes move to the zipper: the file system keeps the
// file, empty, and sent remembers the size the tool left.
let zipper = null;  // the port to the zipper

function Zipper(FS, root) {
  const sent = new Map();  // node: the size the file had when sent
  // Files go in batches: one message per file would cost more than the
  // zipper's work on it.
  let batch = {paths: [], files: []};
  let batchBytes = 0;
  const SendBatch = () => {
    if (!batch.paths.length) return;
    const moved = batch.files.map((bytes) => bytes.buffer);
    zipper.postMessage({type: 'files', id: Report.id, ...batch}, moved);
    batch = {paths: [], files: []};
    batchBytes = 0;
  };
  const Send = (node, path) => {
    const bytes = FileBytes(node);
    sent.set(node, bytes.length);
    node.contents = null;
    node.usedBytes = 0;
    batch.paths.push(path);
    batch.files.push(bytes);
    batchBytes += bytes.length;
    if (batch.paths.length >= 512 || batchBytes >= 4 * 1024 * 1024) SendBatch();
  };
  const Written = (stream) => (stream.flags & 3) !== 0 && stream.path.startsWith(root + '/');
  const stream = FS.filesystems.MEMFS.ops_table.file.stream;
  // A file opened for writing again holds what the tool writes now.
  stream.open = (opened) => {
    if (Written(opened)) sent.delete(opened.node);
  };
  stream.close = (closed) => {
    if (Written(closed)) Send(closed.node, closed.path.slice(root.length + 1));
  };
  return {
    // The size of the file as the tool left it.
    Size: (node) => (node.contents ? node.usedBytes : sent.get(node) || 0),
    // Sends what is still in the file system, then the tree: the zipper
    // answers with the zip.
    End(entries, nodes, comment) {
      entries.forEach((entry, index) => {
        const node = nodes[index];
        if (!entry.directory && (node.contents || !sent.has(node))) Send(node, entry.path);
      });
      SendBatch();
      zipper.postMessage({type: 'end', id: Report.id, entries, comment});
    },
  };
}

// The zip's comment: when the run left files cut short, which and why.
function ZipComment(status, consoleText, entries) {
  const partial = entries.filter((entry) => entry.partial).map((entry) => entry.path);
  if (!partial.length) return '';
  const abort = /Runtime error \d{3} at [^.\r\n]*\./.exec(consoleText);
  return 'KALDEREX: the run ended early (' + (abort ? abort[0] : 'exit status ' + status) +
      '). Cut short, so partial: ' + partial.join(', ');
}

onmessage = async (event) => {
  if (event.data.type === 'zipper') {
    zipper = event.data.port;
    return;
  }
  Report.id = event.data.id;
  try {
    await Extract(event.data);
  } catch (error) {
    Report.Now();
    // Running out of memory shows as a RangeError (an array that cannot be
    // allocated); anything else is a fault of the page or the tool.
    console.error(error);
    postMessage({type: 'failed', id: Report.id, memory: error instanceof RangeError});
  }
};

async function Extract({name, bytes, limit}) {
  const Module = await ready;
  const FS = Module.FS;
  Module.limitFileSystem(limit);
  ConnectConsole(FS);
  FS.mkdir(ArchiveFolder);
  const archive = ArchiveFolder + '/' + name;
  const size = bytes.byteLength;
  FS.writeFile(archive, new Uint8Array(bytes), {canOwn: true});
  if (FS.stat(archive).size !== size) throw new RangeError('the archive does not fit');
  WatchReads(FS, archive, size);
  // Any name but the archive's own.
  const WorkFolder = ArchiveFolder + (name === 'tree' ? '/tree-1' : '/tree');
  FS.mkdir(WorkFolder);
  FS.chdir(WorkFolder);
  const zip = Zipper(FS, WorkFolder);
  const started = performance.now();
  const status = Module.callMain(['../' + name]);
  const seconds = (performance.now() - started) / 1000;
  Report.Now();
  FS.unlink(archive);  // the archive is done with
  const {entries, nodes} = ListTree(FS, WorkFolder, zip.Size);
  postMessage({type: 'ran', id: Report.id, status, seconds, entries,
    full: Module.fileSystemFilled()});
  zip.End(entries, nodes, ZipComment(status, new TextDecoder().decode(Report.last), entries));
}
