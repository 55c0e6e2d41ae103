// Runs KALDEREX on one archive, in memory, and sends back what the page
// shows: the console as it is written, then the exit status, the tree and
// the tree as a zip. One worker serves one run; the page ends it to stop.
'use strict';

importScripts('kalderex.js', 'fflate.js');

// The archive alone in a folder, the tool in an empty folder beside it.
const ArchiveFolder = '/archive';

// Standard output of the tool becomes a device whose writes go to the page
// as they happen: the tool's UTF-8 glyphs, decoded as a stream, so that a
// glyph split between two writes still arrives whole.
function ConnectConsole(FS) {
  const decoder = new TextDecoder('utf-8');
  const device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    write(stream, buffer, offset, length) {
      const text = decoder.decode(buffer.subarray(offset, offset + length), {stream: true});
      if (text) postMessage({type: 'console', text});
      return length;
    },
  });
  FS.mkdev('/dev/page-console', device);
  FS.close(FS.getStream(1));
  const stream = FS.open('/dev/page-console', 'w');
  if (stream.fd !== 1) throw new Error('the console is not standard output');
}

// The in-memory file system grows a file past 1 MiB by an eighth at a time,
// copying it whole each time (a 64 MiB file some 35 times); doubling copies
// it a few times only.
function GrowFilesByDoubling(FS) {
  const MEMFS = FS.filesystems.MEMFS;
  const expand = MEMFS.expandFileStorage;
  MEMFS.expandFileStorage = (node, capacity) => {
    const previous = node.contents ? node.contents.length : 0;
    expand(node, capacity > previous ? Math.max(capacity, previous * 2) : capacity);
  };
}

// Every directory and file below the working folder, sorted by path.
function ListTree(FS, root) {
  const entries = [];
  const walk = (folder, prefix) => {
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      const status = FS.lstat(path);
      if (FS.isDir(status.mode)) {
        entries.push({path: prefix + name + '/', size: 0, directory: true});
        walk(path, prefix + name + '/');
      } else if (FS.isFile(status.mode)) {
        entries.push({path: prefix + name, size: status.size, directory: false});
      }
    }
  };
  walk(root, '');
  entries.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return entries;
}

// The tree as a zip: directories as entries of their own (so empty ones
// survive), files stored as they are. fflate marks names that are not plain
// ASCII as UTF-8. Each file leaves the in-memory file system once read, so
// the tree is held about once, not twice.
function ZipTree(FS, root, entries) {
  const files = {};
  for (const entry of entries) {
    if (entry.directory) {
      files[entry.path] = new Uint8Array(0);
    } else {
      files[entry.path] = FS.readFile(root + '/' + entry.path);
      FS.unlink(root + '/' + entry.path);
    }
  }
  return fflate.zipSync(files, {level: 0});
}

onmessage = async (event) => {
  try {
    await Extract(event.data);
  } catch (error) {
    postMessage({type: 'failed', text: String(error && error.message ? error.message : error)});
  }
};

async function Extract({name, bytes}) {
  const Module = await createKalderex({
    printErr: (text) => postMessage({type: 'errors', text: text + '\n'}),
  });
  const FS = Module.FS;
  GrowFilesByDoubling(FS);
  ConnectConsole(FS);
  FS.mkdir(ArchiveFolder);
  FS.writeFile(ArchiveFolder + '/' + name, new Uint8Array(bytes), {canOwn: true});
  // Any name but the archive's own.
  const WorkFolder = ArchiveFolder + (name === 'tree' ? '/tree-1' : '/tree');
  FS.mkdir(WorkFolder);
  FS.chdir(WorkFolder);
  const started = performance.now();
  const status = Module.callMain(['../' + name]);
  const seconds = (performance.now() - started) / 1000;
  FS.unlink(ArchiveFolder + '/' + name);  // the archive is done with
  const entries = ListTree(FS, WorkFolder);
  const zip = ZipTree(FS, WorkFolder, entries);
  postMessage({type: 'done', status, seconds, entries, zip}, [zip.buffer]);
}
