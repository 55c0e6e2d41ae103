// Runs kalderex-pack's patch form for the page, with the options the page
// gives (--sync, --utf8, --dry-run): the original archive (the File that was
// picked), the extracted tree (its files slices of the run's zip, whose
// entries are stored) with the chosen files (Files too) in place of theirs
// or at new paths, new empty folders, and the files and folders removed
// left out, all read where they are, never copied whole; the new archive is
// written to the in-memory file system beside them and handed back as one
// Blob. Sends back what the packer wrote (its standard output and standard
// error, line by line, with the worker's own folders taken out of the
// paths), its exit status and the new archive when it wrote one. One worker
// serves one packing.
'use strict';

const Folder = '/pack';
const OriginalFolder = Folder + '/original';
const TreeFolder = Folder + '/tree';
const NewFolder = Folder + '/new';

// A path as the user knows it: the archive by its name, a file of the tree
// by its path in the tree.
function Shown(line) {
  return line.split(OriginalFolder + '/').join('').split(NewFolder + '/').join('')
      .split(TreeFolder + '/').join('').split(TreeFolder).join('the extracted tree');
}

const output = [];  // the packer's standard output, line by line
const errors = [];  // its standard error
// The packer's script or its WebAssembly may not load (the page offline, or
// a site without them): the packing then says so.
let ready;
try {
  importScripts('kalderex-pack.js');
  ready = createKalderexPack({
    print: (line) => output.push(Shown(line)),
    printErr: (line) => errors.push(Shown(line)),
  });
} catch (error) {
  ready = Promise.reject(error);
}
ready.catch(() => {});  // answered when a packing asks for it

// The tree as the run left it, each file read from its range of the zip or,
// when chosen, from the chosen file; the chosen files at paths the tree
// lacks and the new folders added, what was removed left out.
function MountTree(Module, zip, entries, starts, chosen, folders, leftOut) {
  const chosenFiles = new Map(chosen.map(({path, file}) => [path, file]));
  const gone = new Set(leftOut);
  const directories = [...folders];
  const blobs = [];
  entries.forEach((entry, index) => {
    if (gone.has(entry.path)) return;
    if (entry.directory) {
      directories.push(entry.path.slice(0, -1));
    } else {
      const file = chosenFiles.get(entry.path);
      chosenFiles.delete(entry.path);
      blobs.push(file ? {name: entry.path, data: file} :
        {name: entry.path, data: zip, start: starts[index], size: entry.size});
    }
  });
  for (const [name, file] of chosenFiles) blobs.push({name, data: file});
  Module.mountBlobs(TreeFolder, directories, blobs);
}

// The new archive's bytes as a Blob, made from the file's own storage, which
// goes with it.
function Taken(FS, path) {
  if (!FS.analyzePath(path).exists) return null;
  const node = FS.lookupPath(path).node;
  const storage = node.contents || new Uint8Array(0);
  const archive = new Blob([new Uint8Array(storage.buffer, storage.byteOffset, node.usedBytes)],
      {type: 'application/octet-stream'});
  node.contents = null;
  node.usedBytes = 0;
  return archive;
}

onmessage = async (event) => {
  const {id, name, original, zip, entries, starts, options, chosen, folders, leftOut, limit} =
    event.data;
  let Module = null;
  try {
    Module = await ready;
  } catch (error) {
    console.error(error);
    postMessage({type: 'unloadable', id});
    return;
  }
  try {
    const FS = Module.FS;
    Module.limitFileSystem(limit, true);
    FS.mkdir(Folder);
    Module.mountBlobs(OriginalFolder, [], [{name, data: original}]);
    MountTree(Module, zip, entries, starts, chosen, folders, leftOut);
    FS.mkdir(NewFolder);
    // The new archive is the original with the chosen files' data behind
    // it, at most, and room for the tables' growth: its storage is had at
    // once.
    Module.reserveFileStorage(NewFolder, original.size +
        chosen.reduce((sum, {file, path}) => sum + file.size + 2 * path.length + 64, 0) +
        folders.reduce((sum, path) => sum + 2 * path.length + 64, 0) + 65536);
    const target = NewFolder + '/' + name;
    const status = Module.callMain([...options, OriginalFolder + '/' + name, TreeFolder, target]);
    postMessage({type: 'packed', id, status, output, errors, full: Module.fileSystemFilled(),
      unreadable: Module.unreadableFiles().map(Shown), archive: Taken(FS, target)});
  } catch (error) {
    // Out of memory: an array that cannot be allocated.
    console.error(error);
    postMessage({type: 'failed', id,
      memory: error instanceof RangeError || Boolean(Module?.fileSystemFilled())});
  }
};
