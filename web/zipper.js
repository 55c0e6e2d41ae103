// Makes the zip of a run's tree beside the run: the page starts this worker
// with the tool's, and the tool's worker hands it every file the moment the
// tool closes it (its bytes, moved, not copied), so the CRC and the copy into Blobs happen while
// the tool goes on with the next entries. When the run has ended, the tool's
// worker sends the tree as the file system holds it, and the zip's central
// directory lists exactly that tree.
//
// The entries are those of zip-format.js. The zip is written here
// rather than by a zip library because a file's entry is written when the
// tool closes it, but which entries the zip holds is only known at the end:
// a path that the archive names twice is closed twice, and only its last
// bytes are the tree's (the earlier ones stay in the zip, listed nowhere).
import {Central, Crc32, DosTime, EndRecords, LocalHeader} from './zip-format.js';

const Utf8 = new TextEncoder();
// The zip so far: Blobs of about Piece bytes each, and the piece being
// filled. A Blob of many small parts costs more than their bytes, so the
// headers and the small files are copied into one piece at a time.
const Piece = 16 * 1024 * 1024;
const pieces = [];
let piece = new Uint8Array(Piece);
let used = 0;  // bytes of piece filled
let written = 0;
const files = new Map();  // path: {at, size, crc, flags, name, central}, its last entry

function Append(bytes) {
  written += bytes.length;
  if (bytes.length >= Piece / 4) {  // a large file is a part of its own
    Flush();
    pieces.push(new Blob([bytes]));
    return;
  }
  if (used + bytes.length > Piece) Flush();
  piece.set(bytes, used);
  used += bytes.length;
}

function Flush() {
  if (!used) return;
  pieces.push(new Blob([piece.subarray(0, used)]));
  piece = new Uint8Array(Piece);
  used = 0;
}

const Nothing = new Uint8Array(0);
// Every entry is dated when the zip is begun, with the run's first file.
let stamp = null;

// A local entry: its header, then its bytes. Its record for the central
// directory is made here too, while the run goes on.
function AddEntry(path, bytes, directory = false) {
  const name = Utf8.encode(path);
  const flags = name.length !== path.length ? 0x800 : 0;  // the name is UTF-8
  const entry = {at: written, size: bytes.length, crc: Crc32(bytes), flags, name};
  Append(LocalHeader(entry, stamp));
  if (bytes.length) Append(bytes);
  entry.central = Central(entry, stamp, directory, false);
  files.set(path, entry);
}

// The end of the zip: the listed entries (sorted paths, "name/" for a
// directory), the directories' entries first written here. Gives the zip,
// where each file's bytes start (starts), and for a zip of some of its
// entries the central directory (directory, entry i's record from
// recordAt[i]) and where each local header starts (headers).
function End(entries, comment) {
  for (const entry of entries) if (entry.directory) AddEntry(entry.path, Nothing, true);
  const central = [];
  const starts = [];
  const headers = new Float64Array(entries.length);
  const recordAt = new Float64Array(entries.length + 1);
  entries.forEach((entry, index) => {
    const file = files.get(entry.path);
    if (!file || file.size !== entry.size) throw new Error('the zip lacks ' + entry.path);
    const record = entry.partial ? Central(file, stamp, false, true) : file.central;
    central.push(record);
    recordAt[index + 1] = recordAt[index] + record.length;
    headers[index] = file.at;
    starts.push(entry.directory ? -1 : file.at + 30 + file.name.length);
  });
  const directoryAt = written;
  const directory = new Uint8Array(recordAt[entries.length]);
  central.forEach((record, index) => directory.set(record, recordAt[index]));
  Append(directory);
  EndRecords(entries.length, directory.length, directoryAt, comment).forEach(Append);
  Flush();
  return {zip: new Blob(pieces, {type: 'application/zip'}), starts, directory, recordAt, headers};
}

// The tool's worker sends the files and the end over its port; the zip
// goes to the page.
onmessage = (event) => {
  event.data.port.onmessage = (message) => Take(message.data);
};

function Take(message) {
  stamp = stamp || DosTime(new Date());
  try {
    if (message.type === 'files') {
      message.paths.forEach((path, i) => AddEntry(path, message.files[i]));
    }
    if (message.type === 'end') {
      postMessage({type: 'zipped', id: message.id, ...End(message.entries, message.comment)});
    }
  } catch (error) {
    console.error(error);
    postMessage({type: 'failed', id: message.id, memory: error instanceof RangeError});
  }
}
