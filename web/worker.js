// Runs KALDEREX on one archive, in memory, and sends back what the page
// shows: the console as it is written and how far into the archive the tool
// has read; then the exit status and the tree as the tool left it; then the
// tree as a zip, made file by file. One worker serves one run: the page
// starts it before the pick, so the tool is ready, and ends it to stop.
// Every message carries the run's id.
'use strict';

importScripts('kalderex.js', 'fflate.js');

// The archive alone in a folder, the tool in an empty folder beside it.
const ArchiveFolder = '/archive';
const LogName = 'KALDEREX.LOG';
// How often, at most, the console and the progress go to the page: a run
// writes thousands of pieces, and one message each would keep the page busy.
const ReportEvery = 50;  // milliseconds
// The zip reaches the page as one Blob, made of Blobs of about this size, so
// the pieces held as arrays in the meantime stay small.
const BlobPiece = 32 * 1024 * 1024;
const Utf8 = new TextEncoder();

const ready = createKalderex({printErr: (text) => Report.Console(text + '\n')});

// What goes to the page during the run, gathered and sent together.
const Report = {
  id: 0,
  all: '',  // the whole console
  text: '',  // the console not yet sent
  progress: null,
  sentAt: 0,
  Console(text) {
    this.all += text;
    this.text += text;
    this.Soon();
  },
  Progress(phase, done, total) {
    this.progress = {phase, done, total};
    this.Soon();
  },
  Soon() {
    if (performance.now() - this.sentAt >= ReportEvery) this.Now();
  },
  Now() {
    this.sentAt = performance.now();
    if (this.text) postMessage({type: 'console', id: this.id, text: this.text});
    if (this.progress) postMessage({type: 'progress', id: this.id, ...this.progress});
    this.text = '';
    this.progress = null;
  },
};

// Standard output of the tool becomes a device whose writes go to the page:
// the tool's UTF-8 glyphs, decoded as a stream, so that a glyph split
// between two writes still arrives whole.
function ConnectConsole(FS) {
  const decoder = new TextDecoder('utf-8');
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    write(stream, buffer, offset, length) {
      Report.Console(decoder.decode(buffer.subarray(offset, offset + length), {stream: true}));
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
      Report.Progress('extract', furthest, size);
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
function ListTree(FS, root) {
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
        const size = node.node_ops.getattr(node).size;
        found.push({entry: {path, size, directory: false, partial: partial.has(path)}, node});
      }
    }
  };
  walk(FS.lookupPath(root).node, '');
  found.sort((a, b) => (a.entry.path < b.entry.path ? -1 : a.entry.path > b.entry.path ? 1 : 0));
  return {entries: found.map((item) => item.entry), nodes: found.map((item) => item.node)};
}

// CRC-32 (the zip's, polynomial 0xEDB88320) eight bytes at a step, two
// 32-bit words read at once: several times faster than a byte at a time,
// which took longer than the whole extraction on a tree of small files.
const CrcTables = (() => {
  const tables = Array.from({length: 8}, () => new Int32Array(256));
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[0][n] = c;
  }
  for (let n = 0; n < 256; ++n) {
    for (let t = 1; t < 8; ++t) {
      tables[t][n] = (tables[t - 1][n] >>> 8) ^ tables[0][tables[t - 1][n] & 0xff];
    }
  }
  return tables;
})();
const LittleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function Crc32(bytes) {
  const [t0, t1, t2, t3, t4, t5, t6, t7] = CrcTables;
  let crc = -1;
  let i = 0;
  const n = bytes.length;
  if (LittleEndian) {
    while (i < n && (bytes.byteOffset + i) % 4 !== 0) crc = t0[(crc ^ bytes[i++]) & 0xff] ^ (crc >>> 8);
    const words = new Int32Array(bytes.buffer, bytes.byteOffset + i, ((n - i) >> 3) * 2);
    for (let w = 0; w < words.length; w += 2) {
      const a = crc ^ words[w];
      const b = words[w + 1];
      crc = t7[a & 0xff] ^ t6[(a >>> 8) & 0xff] ^ t5[(a >>> 16) & 0xff] ^ t4[a >>> 24] ^
          t3[b & 0xff] ^ t2[(b >>> 8) & 0xff] ^ t1[(b >>> 16) & 0xff] ^ t0[b >>> 24];
    }
    i += words.length * 4;
  }
  for (; i < n; ++i) crc = t0[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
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

// The end of the zip with an archive comment: the end record's last field
// is the comment's length, and the comment follows it.
function WithComment(end, comment) {
  const text = Utf8.encode(comment).subarray(0, 65535);
  const whole = new Uint8Array(end.length + text.length);
  whole.set(end);
  whole.set(text, end.length);
  whole[end.length - 2] = text.length & 0xff;
  whole[end.length - 1] = text.length >> 8;
  return whole;
}

// The tree as a zip, streamed: directories as entries of their own (so empty
// ones survive), files stored as they are, made on Unix with Unix modes so
// that unzip takes the UTF-8 names as they are (fflate sets the UTF-8 flag
// on names that are not plain ASCII). Each file leaves the in-memory file
// system once it is in the zip, so the tree is held about once, not twice.
// Returns the zip and where each file's bytes start in it.
function ZipTree(entries, nodes, comment) {
  const total = entries.reduce((sum, entry) => sum + entry.size, 0);
  const pieces = [];
  let chunks = [];
  let chunkBytes = 0;
  let written = 0;
  let done = 0;
  let failure = null;
  const zip = new fflate.Zip((error, chunk, final) => {
    if (error) {
      failure = error;
      return;
    }
    if (final && comment) chunk = WithComment(chunk, comment);
    chunks.push(chunk);
    chunkBytes += chunk.length;
    written += chunk.length;
    if (chunkBytes >= BlobPiece || final) {
      pieces.push(new Blob(chunks));
      chunks = [];
      chunkBytes = 0;
    }
  });
  const starts = [];
  const mtime = new Date();
  entries.forEach((entry, index) => {
    // A stored entry as fflate's Zip takes any input file: its fields, then
    // its data in one piece through ondata.
    const node = entry.directory ? null : nodes[index];
    const data = node ? FileBytes(node) : new Uint8Array(0);
    const file = {filename: entry.path, compression: 0, size: data.length, crc: Crc32(data),
      os: 3,  // Unix, with Unix modes
      attrs: (entry.directory ? 0o40755 : 0o100644) * 65536 + (entry.directory ? 0x10 : 0),
      mtime};
    if (entry.partial) file.comment = 'partial: the run ended while this file was written';
    starts.push(entry.directory ? -1 : written + 30 + Utf8.encode(entry.path).length);
    zip.add(file);
    file.ondata(null, data, true);
    if (node) {
      // The bytes are the zip's now: the file system lets go of them.
      node.contents = null;
      node.usedBytes = 0;
    }
    done += entry.size;
    Report.Progress('zip', done, total);
  });
  zip.end();
  if (failure) throw failure;
  Report.Now();
  return {zip: new Blob(pieces, {type: 'application/zip'}), starts};
}

// The zip's comment: when the run left files cut short, which and why.
function Comment(status, consoleText, entries) {
  const partial = entries.filter((entry) => entry.partial).map((entry) => entry.path);
  if (!partial.length) return '';
  const abort = /Runtime error \d{3} at [^.\r\n]*\./.exec(consoleText);
  return 'KALDEREX: the run ended early (' + (abort ? abort[0] : 'exit status ' + status) +
      '). Cut short, so partial: ' + partial.join(', ');
}

onmessage = async (event) => {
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
  const started = performance.now();
  const status = Module.callMain(['../' + name]);
  const seconds = (performance.now() - started) / 1000;
  Report.Now();
  FS.unlink(archive);  // the archive is done with
  const {entries, nodes} = ListTree(FS, WorkFolder);
  postMessage({type: 'ran', id: Report.id, status, seconds, entries,
    full: Module.fileSystemFilled()});
  const {zip, starts} = ZipTree(entries, nodes, Comment(status, Report.all, entries));
  postMessage({type: 'zipped', id: Report.id, zip, starts});
}
