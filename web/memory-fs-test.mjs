// The page's in-memory file system with its size limit (src/host/web/memory_fs.js), in the
// page's module as web/build-site builds it, driven under node.
//   node --no-experimental-fetch --test web/memory-fs-test.mjs
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const Root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const createKalderex = createRequire(import.meta.url)(
    process.env.KALDEREX_MODULE || path.join(Root, 'build-web/module/kalderex.js'));
const NoSpace = 51;  // ENOSPC in Emscripten's numbering

async function FileSystem(limit) {
  const Module = await createKalderex({noInitialRun: true});
  Module.limitFileSystem(limit);
  return Module;
}

// Writes pieces of the given sizes to a new file until one fails; the bytes
// written and the error number of the failure (0 for none).
function WritePieces(FS, name, sizes) {
  const stream = FS.open(name, 'w');
  let written = 0;
  try {
    for (const size of sizes) written += FS.write(stream, new Uint8Array(size).fill(7), 0, size);
  } catch (error) {
    return {written, error: error.errno};
  } finally {
    FS.close(stream);
  }
  return {written, error: 0};
}

const Cases = [
  {what: 'small pieces up to the limit: what fits, then ENOSPC', limit: 1000,
    files: [['/a', Array(20).fill(128)]], expect: [{written: 1000, error: NoSpace}]},
  {what: 'one piece past the limit: a short write of what fits, then ENOSPC', limit: 1000,
    files: [['/a', [600, 600, 1]]], expect: [{written: 1000, error: NoSpace}]},
  {what: 'the limit counts every file', limit: 1000,
    files: [['/a', [700]], ['/b', [200, 200, 1]]],
    expect: [{written: 700, error: 0}, {written: 300, error: NoSpace}]},
  {what: 'a file that doubles its storage still stops at the limit', limit: 5000,
    files: [['/a', Array(100).fill(100)]], expect: [{written: 5000, error: NoSpace}]},
];

for (const {what, limit, files, expect} of Cases) {
  test('memory limit: ' + what, async () => {
    const {FS, fileSystemFilled} = await FileSystem(limit);
    const results = files.map(([name, sizes]) => WritePieces(FS, name, sizes));
    assert.deepEqual(results, expect);
    // The partial file keeps what was written.
    files.forEach(([name], i) => assert.equal(FS.stat(name).size, expect[i].written));
    assert.equal(fileSystemFilled(), expect.some((result) => result.error === NoSpace));
  });
}

test('memory limit: truncating or removing a file gives its room back', async () => {
  const {FS} = await FileSystem(1000);
  assert.deepEqual(WritePieces(FS, '/a', [1000]), {written: 1000, error: 0});
  FS.truncate('/a', 0);
  assert.deepEqual(WritePieces(FS, '/b', [800]), {written: 800, error: 0});
  FS.unlink('/b');
  assert.deepEqual(WritePieces(FS, '/c', [1000]), {written: 1000, error: 0});
});

test('memory limit: with the module\'s own memory counted, a limit below it leaves no room', async () => {
  const Module = await createKalderex({noInitialRun: true});
  Module.limitFileSystem(Module.HEAP8.length + 1000, true);
  assert.deepEqual(WritePieces(Module.FS, '/a', [600, 600, 1]), {written: 1000, error: NoSpace});
});

// Names as Linux takes them: up to 255 bytes of UTF-8 (U+2591 is three).
const NameTooLong = 37;  // ENAMETOOLONG in Emscripten's numbering
for (const {what, name, error} of [
  {what: '255 bytes', name: '\u2591'.repeat(85), error: 0},
  {what: '256 bytes', name: 'x' + '\u2591'.repeat(85), error: NameTooLong},
  {what: '255 ASCII bytes', name: 'x'.repeat(255), error: 0},
  {what: '256 ASCII bytes', name: 'x'.repeat(256), error: NameTooLong},
]) {
  test(`names: ${what} as UTF-8 ${error ? 'are refused' : 'are taken'} by open, mkdir, rename and stat`, async () => {
    const {FS} = await FileSystem(1000);
    const Errno = (operation) => {
      try {
        operation();
        return 0;
      } catch (failure) {
        return failure.errno;
      }
    };
    FS.writeFile('/short', 'x');
    assert.deepEqual([
      Errno(() => FS.close(FS.open('/' + name, 'w'))),
      Errno(() => FS.mkdir('/d' + name.slice(1))),
      Errno(() => FS.rename('/short', '/r' + name.slice(1))),
      Errno(() => FS.stat('/s' + name.slice(1))),
    ], [error, error, error, error || 44]);  // ENOENT: nothing of that name
  });
}
