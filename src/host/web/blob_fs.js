// The packer's view of files that the page holds as Blobs: the extracted
// tree (slices of the run's zip), the chosen files and the original archive
// (the Files the user picked). Emscripten's WORKERFS, mounted read-only at a
// folder: each read is a synchronous read of that part of the Blob, so no
// file is copied into the worker whole, and none counts against the file
// system's limit. Linked into the packer's module only.
//
// Module.mountBlobs(folder, directories, blobs) makes the folder and mounts
// there the directories ("A/B", empty ones too) and the blobs ({name:
// "A/B/FILE", data: Blob}). A Blob that can no longer be read (a File that
// changed on the disk, or went, after it was chosen) fails the read with
// EIO, as a device fault would, and Module.unreadableFiles() lists the
// paths of the files it happened to.

// EIO in Emscripten's numbering of errors (WASI's).
var KalderexIoError = 29;

Module['mountBlobs'] = function (folder, directories, blobs) {
  var unreadable = Module['unreadableFiles']();
  var read = WORKERFS.stream_ops.read;
  if (!WORKERFS.stream_ops.kalderexChecked) {
    WORKERFS.stream_ops.read = function (stream) {
      try {
        return read.apply(this, arguments);
      } catch (error) {
        if (error instanceof FS.ErrnoError) throw error;
        if (unreadable.indexOf(stream.path) < 0) unreadable.push(stream.path);
        throw new FS.ErrnoError(KalderexIoError);
      }
    };
    WORKERFS.stream_ops.kalderexChecked = true;
  }
  FS.mkdir(folder);
  var root = FS.mount(WORKERFS, {blobs: blobs}, folder);
  directories.forEach(function (path) {
    var node = root;
    path.split('/').forEach(function (name) {
      node = node.contents[name] || WORKERFS.createNode(node, name, WORKERFS.DIR_MODE, 0);
    });
  });
};

Module['unreadableFiles'] = (function () {
  var unreadable = [];
  return function () { return unreadable; };
})();
