// The page's pure parts under node: the tree's filter and the preview's
// choice of text or hex.
//   node --test web/page-parts-test.mjs
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {LooksLikeText} from './preview.js';
import {Matcher} from './tree.js';

const Paths = ['SOUND/HAIL.VOC', 'SOUND/VOC.TXT', 'DATA/A.VOC.BAK', 'D/E/F.VOC', 'X[1].VOC',
  'A+B.TXT', 'WEIRD.V?C'];

for (const {text, found} of [
  {text: 'voc', found: Paths.filter((path) => /voc/i.test(path))},
  {text: '*.VOC', found: ['SOUND/HAIL.VOC', 'D/E/F.VOC', 'X[1].VOC']},
  {text: '*.v?c', found: ['SOUND/HAIL.VOC', 'D/E/F.VOC', 'X[1].VOC', 'WEIRD.V?C']},
  {text: 'sound/*', found: ['SOUND/HAIL.VOC', 'SOUND/VOC.TXT']},
  {text: 'd/*/f.*', found: ['D/E/F.VOC']},
  {text: '*/*.voc', found: ['SOUND/HAIL.VOC']},
  {text: 'x[1]*', found: ['X[1].VOC']},
  {text: 'a+b.*', found: ['A+B.TXT']},
  {text: 'HAIL', found: ['SOUND/HAIL.VOC']},
]) {
  test(`the filter "${text}"`, () => {
    const Matches = Matcher(text);
    assert.deepEqual(Paths.filter(Matches), found);
  });
}

const Box = (bytes) => Buffer.from(bytes, 'latin1');
for (const {what, bytes, text} of [
  {what: 'plain text with CR LF and a TAB', bytes: Box('SHIPS\r\n\tready\r\n'), text: true},
  {what: 'a screen drawn in double lines', bytes: Box('\xc9' + '\xcd'.repeat(20) + '\xbb\r\n\xba \x01 \xba\r\n'),
    text: true},
  {what: 'text with a few letters above 0x80', bytes: Box('\x81ber die Br\x81cke, \x84hnlich\r\n'), text: true},
  {what: 'a zero byte', bytes: Box('text\x00more text'), text: false},
  {what: 'bytes of every value', bytes: Buffer.from(Array.from({length: 512}, (_, i) => (i * 7) & 0xff)),
    text: false},
  {what: 'noise without a zero byte', bytes: Buffer.from(Array.from({length: 512}, (_, i) => 1 + (i * 97) % 255)),
    text: false},
  {what: 'nothing', bytes: Buffer.alloc(0), text: false},
]) {
  test(`the preview shows ${what} as ${text ? 'text' : 'hex'}`, () => {
    assert.equal(LooksLikeText(new Uint8Array(bytes)), text);
  });
}
