// Makes the zip of a run's tree beside the run: the page starts this worker
// with the tool's, and the tool's worker hands it every file the moment the
// tool closes it (its bytes, moved, not copied), so the CRC and the copy into Blobs happen while
// the tool goes on with the next entries. When the run has ended, the tool's
// worker sends the tree as the file system holds it, and the zip's central
// directory lists exactly that tree.
//
// Stored entries, made on Unix (so unzip takes the UTF-8 names as they
// are) with Unix modes (0644 files, 0755 directories), directories as
// entries of their own so empty ones survive. The zip is written here
// rather than by a zip library because a file's entry is written when the
// tool closes it, but which entries the zip holds is only known at the end:
// a path that the archive names twice is closed twice, and only its last
// bytes are the tree's (the earlier ones stay in the zip, listed nowhere).
'use strict';

// CRC-32 (the zip's, polynomial 0xEDB88320) eight bytes at a step, two
// 32-bit words read at once: a byte at a time takes several times longer,
// longer than the whole extraction on a tree of small files.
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
    while (i < n && (bytes.byteOffset + i) % 4 !== 0) {
      crc = t0[(crc ^ bytes[i++]) & 0xff] ^ (crc >>> 8);
    }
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

const Utf8 = new TextEncoder();
// The zip so far: Blobs of about Piece bytes each, and the piece being
// filled. A Blob of many small parts costs more than their bytes, so the
// headers and the small files are copied into one piece at a time.
const Piece = 16 * 1024 * 1024;
const pieces = [];
let piece = new Uint8Array(Piece);
let used = 0;  // bytes of piece filled
let written = 0;
const files = new Map();  // path: {at, size, crc, flags, name}, its last entry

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

// A little-endian record of [bytes, value] fields.
function Record(fields, tail = []) {
  const size = fields.reduce((sum, [bytes]) => sum + bytes, 0) +
      tail.reduce((sum, part) => sum + part.length, 0);
  const record = new Uint8Array(size);
  const view = new DataView(record.buffer);
  let at = 0;
  for (const [bytes, value] of fields) {
    if (bytes === 2) view.setUint16(at, value, true);
    else if (bytes === 4) view.setUint32(at, value, true);
    else view.setBigUint64(at, BigInt(value), true);
    at += bytes;
  }
  for (const part of tail) {
    record.set(part, at);
    at += part.length;
  }
  return record;
}

function DosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const Partial = Utf8.encode('partial: the run ended while this file was written');
const Nothing = new Uint8Array(0);
// Every entry is dated when the zip is begun, with the run's first file.
let stamp = null;

// The central directory's record of an entry.
function Central(file, directory, partial) {
  const mode = directory ? 0o40755 : 0o100644;
  const note = partial ? Partial : Nothing;
  return Record([[4, 0x02014b50], [2, (3 << 8) | 20], [2, 20], [2, file.flags], [2, 0],
    [2, stamp.time], [2, stamp.date], [4, file.crc], [4, file.size], [4, file.size],
    [2, file.name.length], [2, 0], [2, note.length], [2, 0], [2, 0],
    [4, (mode * 65536 + (directory ? 0x10 : 0)) >>> 0], [4, file.at]], [file.name, note]);
}

// A local entry: its header, then its bytes. Its record for the central
// directory is made here too, while the run goes on.
function AddEntry(path, bytes, directory = false) {
  const name = Utf8.encode(path);
  const flags = name.length !== path.length ? 0x800 : 0;  // the name is UTF-8
  const entry = {at: written, size: bytes.length, crc: Crc32(bytes), flags, name};
  Append(Record([[4, 0x04034b50], [2, 20], [2, flags], [2, 0], [2, stamp.time],
    [2, stamp.date], [4, entry.crc], [4, entry.size], [4, entry.size], [2, name.length], [2, 0]],
  [name]));
  if (bytes.length) Append(bytes);
  entry.central = Central(entry, directory, false);
  files.set(path, entry);
}

// The end of the zip: the listed entries (sorted paths, "name/" for a
// directory), the directories' entries first written here; and where each
// file's bytes start. Sizes and offsets fit the classic 32-bit fields: the
// page's memory limit (at most 1.5 GiB) keeps a run's output below 4 GiB.
// Only the count of entries may need ZIP64's end records.
function End(entries, comment) {
  for (const entry of entries) if (entry.directory) AddEntry(entry.path, Nothing, true);
  const central = [];
  const starts = [];
  for (const entry of entries) {
    const file = files.get(entry.path);
    if (!file || file.size !== entry.size) throw new Error('the zip lacks ' + entry.path);
    central.push(entry.partial ? Central(file, false, true) : file.central);
    starts.push(entry.directory ? -1 : file.at + 30 + file.name.length);
  }
  const directoryAt = written;
  const directorySize = central.reduce((sum, record) => sum + record.length, 0);
  central.forEach(Append);
  const count = entries.length;
  if (count > 0xffff) {  // more entries than the classic end record counts: ZIP64's
    Append(Record([[4, 0x06064b50], [8, 44], [2, (3 << 8) | 45], [2, 45], [4, 0], [4, 0],
      [8, count], [8, count], [8, directorySize], [8, directoryAt]]));
    Append(Record([[4, 0x07064b50], [4, 0], [8, directoryAt + directorySize], [4, 1]]));
  }
  const text = Utf8.encode(comment).subarray(0, 0xffff);
  Append(Record([[4, 0x06054b50], [2, 0], [2, 0], [2, Math.min(count, 0xffff)],
    [2, Math.min(count, 0xffff)], [4, directorySize], [4, directoryAt], [2, text.length]], [text]));
  Flush();
  return {zip: new Blob(pieces, {type: 'application/zip'}), starts};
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
