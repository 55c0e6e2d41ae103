// The page's pure parts under node: the tree's filter, the preview's choice
// of text or hex, and the replace step's matching of chosen files to the
// tree and of removals to the folder the packer reads.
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

// The replace step's matching of chosen files to the tree: what replaces an
// extracted file, what is new (and where), and what cannot go in, and why.
const Tree = ['DATA/', 'DATA/SHIPS.TXT', 'DATA/SUB/', 'DATA/SUB/X.TXT', 'SOUND/', 'SOUND/X.TXT',
  'EMPTY/', 'README.TXT', 'KALDEREX.LOG'].map((path) => ({path, directory: path.endsWith('/')}));
const Chosen = (name) => ({name});
for (const {what, item, added = [], matched, unmatched} of [
  {what: 'a folder\'s file at a path of the tree replaces it', item: {file: Chosen('SHIPS.TXT'), path: 'DATA/SHIPS.TXT'},
    matched: {path: 'DATA/SHIPS.TXT', added: false}},
  {what: 'a folder\'s file at a new path is added there', item: {file: Chosen('NEW.TXT'), path: 'DATA/SUB/NEW.TXT'},
    matched: {path: 'DATA/SUB/NEW.TXT', added: true}},
  {what: 'a folder\'s file in a new folder is added there', item: {file: Chosen('A.TXT'), path: 'NEW/DEEP/A.TXT'},
    matched: {path: 'NEW/DEEP/A.TXT', added: true}},
  {what: 'a file on its own replaces the one file of its name', item: {file: Chosen('README.TXT'), path: null},
    matched: {path: 'README.TXT', added: false}},
  {what: 'a file on its own of a new name goes to the top level', item: {file: Chosen('MINE.TXT'), path: null},
    matched: {path: 'MINE.TXT', added: true}},
  {what: 'a file on its own of a name twice in the tree matches none', item: {file: Chosen('X.TXT'), path: null},
    unmatched: {shown: 'X.TXT', reason: /^2 extracted files have this name \(DATA\/SUB\/X\.TXT, SOUND\/X\.TXT\)/}},
  {what: 'the log on its own', item: {file: Chosen('KALDEREX.LOG'), path: null},
    unmatched: {shown: 'KALDEREX.LOG', reason: /^the extractor's log/}},
  {what: 'the log in a folder', item: {file: Chosen('KALDEREX.LOG'), path: 'KALDEREX.LOG'},
    unmatched: {shown: 'KALDEREX.LOG', reason: /^the extractor's log/}},
  {what: 'a file below an extracted file\'s path', item: {file: Chosen('Y'), path: 'README.TXT/Y'},
    unmatched: {shown: 'README.TXT/Y', reason: /^an extracted file has the name of one of the folders/}},
  {what: 'a file at an extracted folder\'s path', item: {file: Chosen('SOUND'), path: 'SOUND'},
    unmatched: {shown: 'SOUND', reason: /^an extracted folder has this path/}},
  {what: 'a file on its own named as a folder of the top level', item: {file: Chosen('EMPTY'), path: null},
    unmatched: {shown: 'EMPTY', reason: /^an extracted folder has this path/}},
  {what: 'a new empty folder is added', item: {file: null, path: 'DATA/NEWDIR', folder: true},
    matched: {path: 'DATA/NEWDIR', added: true}},
  {what: 'an empty folder the tree has is nothing new', item: {file: null, path: 'EMPTY', folder: true}},
  {what: 'an empty folder at a file\'s path', item: {file: null, path: 'README.TXT', folder: true},
    unmatched: {shown: 'README.TXT/', reason: /^an extracted file has this path/}},
  {what: 'a file on its own named as a new folder chosen before', added: ['NEW/A.TXT'],
    item: {file: Chosen('NEW'), path: null}, unmatched: {shown: 'NEW', reason: /^a folder of the chosen files has this path/}},
  {what: 'a file below a new file chosen before', added: ['MINE.TXT'], item: {file: Chosen('B'), path: 'MINE.TXT/B'},
    unmatched: {shown: 'MINE.TXT/B', reason: /^a chosen file has the name of one of the folders/}},
  {what: 'a new file chosen again', added: ['MINE.TXT'], item: {file: Chosen('MINE.TXT'), path: null},
    matched: {path: 'MINE.TXT', added: true}},
]) {
  test(`replace: ${what}`, async () => {
    const {MatchChosen} = await import('./replace.js');
    const found = MatchChosen([item], Tree, added);
    assert.deepEqual(found.matched.map(({path, added}) => ({path, added})), matched ? [matched] : []);
    assert.equal(found.unmatched.length, unmatched ? 1 : 0);
    if (unmatched) {
      assert.equal(found.unmatched[0].shown, unmatched.shown);
      assert.match(found.unmatched[0].reason, unmatched.reason);
    }
  });
}

// What the packer's folder lacks once files are removed: the files, and the
// folders left with nothing in them (their directories go too), never a
// folder that keeps a file, a folder or a chosen file, nor an empty folder
// nothing was removed from.
for (const {what, removed, chosen = [], left} of [
  {what: 'a file of a folder that keeps a folder', removed: ['DATA/SHIPS.TXT'], left: ['DATA/SHIPS.TXT']},
  {what: 'the only file of a folder, and the folder with it', removed: ['SOUND/X.TXT'],
    left: ['SOUND/', 'SOUND/X.TXT']},
  {what: 'every file below a folder, and every folder there', removed: ['DATA/SHIPS.TXT', 'DATA/SUB/X.TXT'],
    left: ['DATA/', 'DATA/SHIPS.TXT', 'DATA/SUB/', 'DATA/SUB/X.TXT']},
  {what: 'a folder\'s last file, with a new file chosen into it', removed: ['SOUND/X.TXT'],
    chosen: ['SOUND/NEW.TXT'], left: ['SOUND/X.TXT']},
  {what: 'an empty folder picked', removed: ['EMPTY/'], left: ['EMPTY/']},
]) {
  test(`replace: removing ${what}`, async () => {
    const {LeftOutOfTree} = await import('./replace.js');
    assert.deepEqual(LeftOutOfTree(Tree, removed, chosen), left);
  });
}
