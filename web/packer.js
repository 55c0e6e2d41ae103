// Runs kalderex-pack's patch form for the page, in memory: the original
// archive, the extracted tree (its files read from the run's zip, whose
// entries are stored) with the chosen files written over theirs, and the new
// archive beside them. Sends back what the packer wrote (its standard output
// and standard error, line by line), its exit status and the new archive's
// bytes when it wrote one. One worker serves one packing.
'use strict';

importScripts('kalderex-pack.js');

const Folder = '/pack';
const OriginalFolder = Folder + '/original';
const TreeFolder = Folder + '/tree';
const NewFolder = Folder + '/new';

const output = [];  // the packer's standard output, line by line
const errors = [];  // its standard error
const ready = createKalderexPack({
  print: (line) => output.push(line),
  printErr: (line) => errors.push(line),
});

// The tree as the run left it: directories first made, then each file's
// bytes from the zip.
function WriteTree(FS, zip, entries, starts) {
  FS.mkdir(TreeFolder);
  entries.forEach((entry, index) => {
    const path = TreeFolder + '/' + entry.path;
    if (entry.directory) {
      FS.mkdir(path.slice(0, -1));
    } else {
      const start = starts[index];
      FS.writeFile(path, zip.subarray(start, start + entry.size));
    }
  });
}

onmessage = async (event) => {
  const {id, name, archive, zip, entries, starts, replaced, limit} = event.data;
  let Module = null;
  try {
    Module = await ready;
    const FS = Module.FS;
    Module.limitFileSystem(limit);
    FS.mkdir(Folder);
    FS.mkdir(OriginalFolder);
    FS.mkdir(NewFolder);
    FS.writeFile(OriginalFolder + '/' + name, new Uint8Array(archive), {canOwn: true});
    WriteTree(FS, new Uint8Array(await zip.arrayBuffer()), entries, starts);
    for (const {path, bytes} of replaced) FS.writeFile(TreeFolder + '/' + path, new Uint8Array(bytes));
    const status = Module.callMain(['--threads', '1', OriginalFolder + '/' + name, TreeFolder,
      NewFolder + '/' + name]);
    const target = NewFolder + '/' + name;
    const written = FS.analyzePath(target).exists ? FS.readFile(target) : null;
    const message = {type: 'packed', id, status, output, errors, full: Module.fileSystemFilled(),
      archive: written};
    postMessage(message, written ? [written.buffer] : []);
  } catch (error) {
    // Out of memory: an array that cannot be allocated, or the tree and the
    // chosen files past the file system's limit before the packer ran.
    console.error(error);
    postMessage({type: 'failed', id,
      memory: error instanceof RangeError || Boolean(Module?.fileSystemFilled())});
  }
};
