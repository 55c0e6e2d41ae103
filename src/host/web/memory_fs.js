// The page's file system: Emscripten's in-memory one (MEMFS), as the page's
// worker runs the tool on it. Three changes, all made once the worker calls
// Module.limitFileSystem(limit):
// - The storage of every file together may take at most limit bytes, the
//   memory the page gives the run (with the module's own memory, when asked
//   for). A write past it stores what still fits and the next one fails
//   with ENOSPC, as on a full disk: the tool ends with 101 and the partial
//   file stays, so what was extracted up to then can still be offered.
// - A file grows by doubling its storage (at most up to the limit): Emscripten
//   grows a file past 1 MiB by an eighth at a time, copying it whole each
//   time (a 64 MiB file some 35 times); a file whose size is known ahead
//   can have it reserved.
// - A name longer than 255 bytes as UTF-8 is refused with ENAMETOOLONG, as
//   Linux refuses it (MEMFS takes any length): the tool then ends as it ends
//   on Linux, and no name reaches the zip that unzip could not make.
// Linked into the page's modules (the tool's and the packer's) only; under
// node the tool writes real files.

// ENOSPC and ENAMETOOLONG in Emscripten's numbering of errors (WASI's).
var KalderexNoSpace = 51;
var KalderexNameTooLong = 37;
var KalderexLongestName = 255;  // bytes of UTF-8, as Linux's file systems take

// withHeap: the limit holds the module's own memory too (the packer's
// tables and buffers, which grow with the archive), beside the files.
Module['limitFileSystem'] = function (limit, withHeap) {
  var held = 0;  // bytes of storage that the files hold
  var filled = false;  // whether a write found no room
  var Free = function () { return Math.max(0, limit - held - (withHeap ? HEAP8.length : 0)); };
  var file = MEMFS.ops_table.file;
  var Capacity = function (node) { return node.contents ? node.contents.length : 0; };
  // Runs an operation on the node and counts how its storage changed.
  var Counted = function (node, operation) {
    var before = Capacity(node);
    var result = operation();
    held += Capacity(node) - before;
    return result;
  };

  // A file of the folder that Module.reserveFileStorage(folder, bytes) names
  // grows to that size at once when it first grows (as far as the limit
  // allows): a file whose size is known ahead is then not copied as it
  // doubles, nor held twice while it is.
  var reserved = null;
  Module['reserveFileStorage'] = function (folder, bytes) {
    reserved = {directory: FS.lookupPath(folder).node, bytes: bytes};
  };

  // In place of Emscripten's own, which grows small files by doubling past
  // the limit, and large ones by an eighth.
  MEMFS.expandFileStorage = function (node, capacity) {
    var previous = Capacity(node);
    if (capacity <= previous) return;
    var roomy = Math.min(Math.max(previous * 2, 256), previous + Free());
    if (reserved && node.parent === reserved.directory && !node.kalderexReserved) {
      node.kalderexReserved = true;
      roomy = Math.max(roomy, Math.min(reserved.bytes, previous + Free()));
    }
    var storage = new Uint8Array(Math.max(capacity, roomy));
    if (node.usedBytes > 0) storage.set(node.contents.subarray(0, node.usedBytes));
    node.contents = storage;
  };

  var write = file.stream.write;
  file.stream.write = function (stream, buffer, offset, length, position, canOwn) {
    var node = stream.node;
    var room = Capacity(node) + Free() - position;
    if (position + length > Capacity(node) && length > room) {
      if (room <= 0) {
        filled = true;
        throw new FS.ErrnoError(KalderexNoSpace);
      }
      length = room;  // a short write: what fits
    }
    return Counted(node, function () {
      return write(stream, buffer, offset, length, position, canOwn);
    });
  };

  var setattr = file.node.setattr;  // a truncation resizes the storage
  file.node.setattr = function (node, attributes) {
    return Counted(node, function () { return setattr(node, attributes); });
  };

  var unlink = MEMFS.ops_table.dir.node.unlink;  // MEMFS has no hard links: the storage goes
  MEMFS.ops_table.dir.node.unlink = function (parent, name) {
    var node = parent.contents[name];
    if (node && FS.isFile(node.mode)) held -= Capacity(node);
    return unlink(parent, name);
  };

  // Looking up, creating and renaming to a name: each refuses one too long.
  var directory = MEMFS.ops_table.dir.node;
  var Named = function (operation, at) {
    var original = directory[operation];
    directory[operation] = function () {
      var name = arguments[at];
      if (name.length > KalderexLongestName / 3 && lengthBytesUTF8(name) > KalderexLongestName) {
        throw new FS.ErrnoError(KalderexNameTooLong);
      }
      return original.apply(this, arguments);
    };
  };
  Named('lookup', 1);
  Named('mknod', 1);
  Named('symlink', 1);
  Named('rename', 2);

  Module['fileSystemFilled'] = function () { return filled; };
};
