// The page's VOC reader on Creative Voice Files made here, block by block.
//   node --test web/voc-test.mjs
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {VocToWav} from './voc.js';

// A VOC file: the 26-byte header of version 1.10 and the given blocks, each
// [type, bytes]; a terminator unless told otherwise.
function Voc(blocks, {terminator = true} = {}) {
  const header = Buffer.alloc(26);
  header.write('Creative Voice File\x1a', 0, 'latin1');
  header.writeUInt16LE(26, 20);
  header.writeUInt16LE(0x010a, 22);
  header.writeUInt16LE((~0x010a + 0x1234) & 0xffff, 24);
  const parts = [header];
  for (const [type, body] of blocks) {
    const size = Buffer.alloc(4);
    size[0] = type;
    size.writeUIntLE(body.length, 1, 3);
    parts.push(size, Buffer.from(body));
  }
  if (terminator) parts.push(Buffer.from([0]));
  return new Uint8Array(Buffer.concat(parts));
}

const Samples = (count, first = 0) => Array.from({length: count}, (_, i) => (first + i * 7) & 0xff);
// Block 1 at 8000 Hz (time constant 131: 1000000 / (256 - 131)).
const Sound = (samples) => [1, [131, 0, ...samples]];

// The WAV's fields and its samples.
function ReadWav(wav) {
  const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  const text = (at) => String.fromCharCode(...wav.subarray(at, at + 4));
  assert.equal(text(0), 'RIFF');
  assert.equal(view.getUint32(4, true), wav.length - 8);
  assert.equal(text(8) + text(12) + text(36), 'WAVEfmt data');
  assert.equal(view.getUint16(20, true), 1);
  const channels = view.getUint16(22, true);
  const rate = view.getUint32(24, true);
  const bits = view.getUint16(34, true);
  assert.equal(view.getUint32(28, true), rate * channels * bits / 8);
  assert.equal(view.getUint32(40, true), wav.length - 44);
  return {channels, rate, bits, samples: [...wav.subarray(44)]};
}

const Cases = [
  {what: 'one block of 8-bit samples', voc: Voc([Sound(Samples(100))]),
    wav: {channels: 1, rate: 8000, bits: 8, samples: Samples(100)}},
  {what: 'a block continued by type 2, past a marker and a text',
    voc: Voc([Sound(Samples(10)), [4, [1, 0]], [5, [...Buffer.from('hi\0')]], [2, Samples(5, 3)]]),
    wav: {channels: 1, rate: 8000, bits: 8, samples: [...Samples(10), ...Samples(5, 3)]}},
  {what: 'silence as the unsigned middle, 0x80, in the sound\'s rate',
    voc: Voc([Sound([1, 2]), [3, [2, 0, 131]], Sound([3])]),
    wav: {channels: 1, rate: 8000, bits: 8, samples: [1, 2, 0x80, 0x80, 0x80, 3]}},
  {what: 'an extended block makes the next block 1 stereo at 11025 Hz',
    // 65536 - 256000000 / (2 * 11025) = 53926
    voc: Voc([[8, [53926 & 0xff, 53926 >> 8, 0, 1]], [1, [0, 0, 1, 2, 3, 4]]]),
    wav: {channels: 2, rate: 11025, bits: 8, samples: [1, 2, 3, 4]}},
  {what: 'a block 9 of 16-bit samples',
    voc: Voc([[9, [0x22, 0x56, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0, 0x34, 0x12, 0xcd, 0xab]]]),
    wav: {channels: 1, rate: 22050, bits: 16, samples: [0x34, 0x12, 0xcd, 0xab]}},
  {what: 'a file that ends inside a block: what is there, with a note',
    voc: Voc([Sound(Samples(50))], {terminator: false}).subarray(0, 26 + 4 + 2 + 20),
    wav: {channels: 1, rate: 8000, bits: 8, samples: Samples(20)}, note: /cut short/},
  {what: 'a later block of another rate ends the sound there',
    voc: Voc([Sound([9, 9]), [1, [206, 0, 5, 5]]]),
    wav: {channels: 1, rate: 8000, bits: 8, samples: [9, 9]}, note: /changes its format/},
  {what: 'a packed codec only', voc: Voc([[1, [131, 1, 0x12, 0x34]]]), error: /packed format/},
  {what: 'a codec that VOC files do not have', voc: Voc([[1, [131, 165, 0x12]]]),
    error: /names a codec that Creative Voice Files do not have \(codec 165\)\./},
  {what: 'no sound blocks', voc: Voc([[5, [0]]]), error: /no sound/},
  {what: 'not a VOC file', voc: new Uint8Array(40), error: /not a Creative Voice File/},
  {what: 'a header offset past the end', voc: (() => {
    const voc = Voc([Sound([1])]);
    voc[20] = 0xff;
    return voc;
  })(), error: /no sound/},
];

for (const {what, voc, wav, note, error} of Cases) {
  test('VOC: ' + what, () => {
    const sound = VocToWav(voc);
    if (error) {
      assert.match(sound.error, error);
      return;
    }
    assert.equal(sound.error, undefined);
    assert.deepEqual(ReadWav(sound.wav), wav);
    assert.equal(sound.rate, wav.rate);
    if (note) assert.match(sound.note, note);
    else assert.equal(sound.note, '');
  });
}
