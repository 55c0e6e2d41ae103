// The packer's view of files that the page holds as Blobs: the extracted
// tree (ranges of the run's zip), the chosen files and the original archive
// (the Files the user picked). Emscripten's WORKERFS, mounted read-only at a
// folder, so no file is copied into the worker whole and none counts
// against the file system's limit.
//
// Module.mountBlobs(folder, directories, files) makes the folder and mounts
// there the directories ("A/B", empty ones too) and the files ({name:
// "A/B/FILE", data: Blob, start, size}: bytes start to start + size of the
// Blob, all of it without them).
//
// Each read of a Blob is a synchronous request to the browser, which keeps
// what it was asked for until the page forgets it: the packer's many small
// reads are served from windows of WindowBytes read at once, one per Blob,
// so that a run through the files of the zip, which lie in the order the
// packer reads them, asks a few dozen times.
//
// A Blob that can no longer be read (a File that changed on the disk, or
// went, after it was chosen) fails the read with EIO, as a device fault
// would, and Module.unreadableFiles() lists the paths of the files it
// happened to.

// EIO in Emscripten's numbering of errors (WASI's).
var KalderexIoError = 29;
var KalderexWindowBytes = 4 * 1024 * 1024;
var KalderexWindows = 8;  // the Blobs read at a time, each with its window

var kalderexUnreadable = [];
var kalderexWindows = new Map();  // Blob: {start, bytes}, the last used last

// The window of the Blob that holds count bytes from at.
function KalderexWindow(blob, at, count) {
  var window = kalderexWindows.get(blob);
  if (window && at >= window.start && at + count <= window.start + window.bytes.length) {
    kalderexWindows.delete(blob);
    kalderexWindows.set(blob, window);
    return window;
  }
  kalderexWindows.delete(blob);
  if (kalderexWindows.size >= KalderexWindows) {
    kalderexWindows.delete(kalderexWindows.keys().next().value);
  }
  var end = Math.min(blob.size, at + Math.max(count, KalderexWindowBytes));
  window = {start: at, bytes: new Uint8Array(WORKERFS.reader.readAsArrayBuffer(blob.slice(at, end)))};
  kalderexWindows.set(blob, window);
  return window;
}

function KalderexRead(stream, buffer, offset, length, position) {
  var node = stream.node;
  if (position >= node.size) return 0;
  var count = Math.min(length, node.size - position);
  var at = node.contents.start + position;
  var window;
  try {
    window = KalderexWindow(node.contents.blob, at, count);
  } catch (error) {
    if (kalderexUnreadable.indexOf(stream.path) < 0) kalderexUnreadable.push(stream.path);
    throw new FS.ErrnoError(KalderexIoError);
  }
  buffer.set(window.bytes.subarray(at - window.start, at - window.start + count), offset);
  return count;
}

Module['mountBlobs'] = function (folder, directories, files) {
  WORKERFS.stream_ops.read = KalderexRead;
  FS.mkdir(folder);
  var root = FS.mount(WORKERFS, {}, folder);
  var Directory = function (path) {
    var node = root;
    path.split('/').forEach(function (name) {
      if (name) node = node.contents[name] || WORKERFS.createNode(node, name, WORKERFS.DIR_MODE, 0);
    });
    return node;
  };
  directories.forEach(Directory);
  files.forEach(function (file) {
    var cut = file.name.lastIndexOf('/');
    var size = file.size === undefined ? file.data.size : file.size;
    WORKERFS.createNode(Directory(file.name.slice(0, cut + 1)), file.name.slice(cut + 1),
                        WORKERFS.FILE_MODE, 0, {blob: file.data, start: file.start || 0, size: size});
  });
};

Module['unreadableFiles'] = function () { return kalderexUnreadable; };
