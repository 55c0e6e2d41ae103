// The zip as the page writes it: stored entries, made on Unix (so unzip
// takes the UTF-8 names as they are) with Unix modes (0644 files, 0755
// directories), directories as entries of their own so empty ones survive.
// Shared by the zipper, which writes a run's zip, and the page, which makes
// the zip of the picked files out of pieces of the run's zip.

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

export function Crc32(bytes) {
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
const Partial = Utf8.encode('partial: the run ended while this file was written');
const Nothing = new Uint8Array(0);

// A little-endian record of [bytes, value] fields.
export function Record(fields, tail = []) {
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

export function DosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// A local entry's header: 30 bytes and the name, no extra field.
export function LocalHeader(file, stamp) {
  return Record([[4, 0x04034b50], [2, 20], [2, file.flags], [2, 0], [2, stamp.time],
    [2, stamp.date], [4, file.crc], [4, file.size], [4, file.size], [2, file.name.length], [2, 0]],
  [file.name]);
}

// The central directory's record of an entry ({name, flags, crc, size, at});
// a partial file says so in its comment.
export function Central(file, stamp, directory, partial) {
  const mode = directory ? 0o40755 : 0o100644;
  const note = partial ? Partial : Nothing;
  return Record([[4, 0x02014b50], [2, (3 << 8) | 20], [2, 20], [2, file.flags], [2, 0],
    [2, stamp.time], [2, stamp.date], [4, file.crc], [4, file.size], [4, file.size],
    [2, file.name.length], [2, 0], [2, note.length], [2, 0], [2, 0],
    [4, (mode * 65536 + (directory ? 0x10 : 0)) >>> 0], [4, file.at]], [file.name, note]);
}

// Where a central record keeps its entry's size, name length and offset.
const SizeField = 20;
const NameLengthField = 28;
const OffsetField = 42;

// The records after the central directory. Sizes and offsets fit the
// classic 32-bit fields: the page's memory limit (at most 1.5 GiB) keeps a
// run's output below 4 GiB. Only the count of entries may need ZIP64's end
// records.
export function EndRecords(count, directorySize, directoryAt, comment) {
  const records = [];
  if (count > 0xffff) {  // more entries than the classic end record counts: ZIP64's
    records.push(Record([[4, 0x06064b50], [8, 44], [2, (3 << 8) | 45], [2, 45], [4, 0], [4, 0],
      [8, count], [8, count], [8, directorySize], [8, directoryAt]]));
    records.push(Record([[4, 0x07064b50], [4, 0], [8, directoryAt + directorySize], [4, 1]]));
  }
  const text = Utf8.encode(comment).subarray(0, 0xffff);
  records.push(Record([[4, 0x06054b50], [2, 0], [2, 0], [2, Math.min(count, 0xffff)],
    [2, Math.min(count, 0xffff)], [4, directorySize], [4, directoryAt], [2, text.length]],
  [text]));
  return records;
}

// A zip of some entries of a zip that this page wrote: each entry's local
// header and bytes as a slice of the Blob (nothing copied), its central
// record with its new offset. directory holds the central records, entry i's
// from recordAt[i] to recordAt[i + 1]; headers[i] is where its local header
// starts.
export function ZipOfEntries({zip, directory, recordAt, headers}, indices) {
  const parts = [];
  const records = [];
  let at = 0;
  for (const index of indices) {
    const record = directory.slice(recordAt[index], recordAt[index + 1]);
    const view = new DataView(record.buffer);
    const span = 30 + view.getUint16(NameLengthField, true) + view.getUint32(SizeField, true);
    parts.push(zip.slice(headers[index], headers[index] + span));
    view.setUint32(OffsetField, at, true);
    records.push(record);
    at += span;
  }
  const size = records.reduce((sum, record) => sum + record.length, 0);
  return new Blob([...parts, ...records, ...EndRecords(indices.length, size, at, '')],
      {type: 'application/zip'});
}
