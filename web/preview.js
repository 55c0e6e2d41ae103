// A look into one extracted file: text as the PC showed it (code page 437
// glyphs), a Creative Voice sound as a player, or the hex of its first
// 4 KiB, whichever the file looks like, with buttons to switch; and the file
// on its own as a download. On a wide screen the preview stands beside the
// tree and stays in view while the tree scrolls; on a narrow one it opens
// over the tree as a dialog, which Close, Escape and the Back gesture close.
import {Paragraph} from './elements.js';
import {Glyph, GlyphText, ShownName} from './glyphs.js';
import {ExactSize} from './tree.js';
import {IsVoc, VocToWav} from './voc.js';

const HexBytes = 4096;
const TextBytes = 64 * 1024;
const LargestSound = 64 * 1024 * 1024;
const Wide = '(min-width: 50rem)';

// The bytes that text of code page 437 is made of: printable ASCII, TAB, LF,
// FF, CR, ^Z, and the box drawing and block characters (0xB0 to 0xDF).
function TextByte(byte) {
  return (byte >= 0x20 && byte < 0x7f) || byte === 0x09 || byte === 0x0a || byte === 0x0c ||
      byte === 0x0d || byte === 0x1a || (byte >= 0xb0 && byte <= 0xdf);
}

// Whether the start of a file reads as text: no zero byte, and at most one
// byte in five outside the text bytes (code page 437's letters above 0x80
// and the glyphs of 0x01 to 0x1F, such as a smiling face, are fine in such
// moderation). A screen drawn in boxes is text; noise, with its zero bytes
// and its many bytes of every value, is not.
export function LooksLikeText(bytes) {
  if (bytes.length === 0) return false;
  let other = 0;
  for (const byte of bytes) {
    if (byte === 0) return false;
    if (!TextByte(byte)) other += 1;
  }
  return other * 5 <= bytes.length;
}

export function HexView(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const row = bytes.subarray(at, at + 16);
    const hex = [...row].map((byte) => byte.toString(16).padStart(2, '0')).join(' ');
    lines.push(at.toString(16).padStart(8, '0') + '  ' + hex.padEnd(47) + '  ' +
        [...row].map(Glyph).join(''));
  }
  return lines.join('\n');
}

function Pre(text, className) {
  const pre = document.createElement('pre');
  pre.textContent = text;
  pre.tabIndex = 0;  // scrolls by keyboard
  if (className) pre.className = className;
  return pre;
}

export class Preview {
  // dialog: the preview's <dialog>, holding its heading (a focus target),
  // its Close button and its body; onBack(file) is called when the preview
  // gives the focus back to the tree.
  constructor(dialog, onBack) {
    this.dialog = dialog;
    this.heading = dialog.querySelector('h3');
    this.body = dialog.querySelector('.preview-body');
    this.onBack = onBack;
    this.file = null;
    this.urls = [];
    this.shown = 0;  // which preview is current, so a slow one that ends late is dropped
    this.inHistory = false;  // whether the open dialog has an entry of its own in the history
    this.wide = matchMedia(Wide);
    dialog.querySelector('.close').addEventListener('click', () => this.Close());
    // Escape: a dialog over the tree closes; beside it, the focus goes back.
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      this.Close();
    });
    dialog.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      if (this.dialog.matches(':modal')) this.Close();
      else this.onBack(this.file);
    });
    addEventListener('popstate', () => {
      if (!this.inHistory) return;
      this.inHistory = false;
      this.Close();
    });
    this.wide.addEventListener('change', () => {
      if (this.dialog.open) this.Open();
    });
  }

  // Opens the dialog as the screen's width asks: beside the tree, or over it.
  Open() {
    if (this.dialog.open && this.dialog.matches(':modal') !== this.wide.matches) return;
    if (this.dialog.open) this.dialog.close();
    if (this.wide.matches) {
      this.dialog.show();
      return;
    }
    this.dialog.showModal();
    if (!this.inHistory) {
      history.pushState({preview: true}, '');
      this.inHistory = true;
    }
  }

  // Closes it and gives the focus back to the file's row.
  Close() {
    const file = this.file;
    this.Clear();
    if (file) this.onBack(file);
  }

  // Drops what is shown, so that a preview still being made ends unseen.
  Empty() {
    this.shown += 1;
    this.file = null;
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
    this.body.replaceChildren();
  }

  Clear() {
    this.Empty();
    if (this.dialog.open) this.dialog.close();
    if (this.inHistory) {
      this.inHistory = false;
      history.back();
    }
  }

  Url(blob) {
    const url = URL.createObjectURL(blob);
    this.urls.push(url);
    return url;
  }

  // file: a tree node; data: a Promise of the file's bytes as a Blob;
  // byKeyboard: whether the focus moves into the preview.
  async Show(file, data, byKeyboard) {
    this.Empty();
    const shown = this.shown;
    this.file = file;
    const name = ShownName(file.name);
    const heading = Paragraph('', 'mono');
    heading.append(document.createElement('strong'));
    heading.firstChild.textContent = ShownName(file.path);
    heading.append(' \u2014 ' + ExactSize(file.size));
    this.body.append(heading);
    if (file.partial) {
      this.body.append(Paragraph('Partial: the run ended while this file was written, so it ' +
          'holds less than the archive has.', 'warning'));
    }
    const waiting = Paragraph('Getting the file\u2026');
    this.body.append(waiting);
    this.Open();
    if (byKeyboard || this.dialog.matches(':modal')) this.heading.focus();
    else this.KeepInView();
    const blob = await data;
    if (shown !== this.shown) return;
    waiting.remove();
    const link = document.createElement('a');
    link.href = this.Url(blob);
    link.download = name.replace(/[\\/]/g, '_');
    link.textContent = 'Download ' + name;
    this.body.append(Paragraph('', ''));
    this.body.lastChild.append(link);
    if (file.size === 0) {
      this.body.append(Paragraph('The file is empty.', 'note'));
      return;
    }
    const start = new Uint8Array(await blob.slice(0, TextBytes).arrayBuffer());
    if (shown !== this.shown) return;
    const views = [];
    if (IsVoc(start) && file.size <= LargestSound) views.push(['Sound', () => this.Sound(blob, name)]);
    views.push(['Text', () => this.Text(start, file.size)], ['Hex', () => this.Hex(start, file.size)]);
    const first = views[0][0] === 'Sound' || LooksLikeText(start.subarray(0, HexBytes)) ? 0 :
      views.length - 1;
    const view = document.createElement('div');
    const buttons = views.map(([label, Draw]) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', async () => {
        for (const other of buttons) other.setAttribute('aria-pressed', String(other === button));
        const drawn = await Draw();
        if (shown === this.shown) view.replaceChildren(...drawn);
      });
      return button;
    });
    const group = document.createElement('div');
    group.className = 'views';
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Show the file as');
    group.append(...buttons);
    this.body.append(group, view);
    buttons[first].click();
    if (!byKeyboard) this.KeepInView();
  }

  // Beside the tree, the preview stays in view as the tree scrolls; it is
  // moved into view when it opens where it cannot be seen whole.
  KeepInView() {
    if (this.dialog.matches(':modal')) return;
    const box = this.dialog.getBoundingClientRect();
    if (box.top < 0 || box.bottom > innerHeight) this.dialog.scrollIntoView({block: 'nearest'});
  }

  Text(start, size) {
    const shown = [Pre(GlyphText(start, true))];
    if (size > TextBytes) shown.push(Paragraph('The first 64 KiB of ' + ExactSize(size) + '.', 'note'));
    return shown;
  }

  Hex(start, size) {
    const shown = [Pre(HexView(start.subarray(0, HexBytes)), 'hex')];
    if (size > HexBytes) shown.push(Paragraph('The first 4 KiB of ' + ExactSize(size) + '.', 'note'));
    return shown;
  }

  async Sound(blob, name) {
    const sound = VocToWav(new Uint8Array(await blob.arrayBuffer()));
    if (sound.error) return [Paragraph(sound.error + ' Hex shows its first bytes.', 'note')];
    const audio = document.createElement('audio');
    audio.controls = true;
    audio.src = this.Url(new Blob([sound.wav], {type: 'audio/wav'}));
    audio.setAttribute('aria-label', 'Sound of ' + name);
    const shown = [Paragraph('Creative Voice File: ' + sound.rate + ' Hz, ' + sound.bits +
        '-bit, ' + (sound.channels === 2 ? 'stereo' : sound.channels === 1 ? 'mono' :
        sound.channels + ' channels') + ', ' + sound.seconds.toFixed(2) + ' s.'), audio];
    if (sound.note) shown.push(Paragraph(sound.note, 'note'));
    return shown;
  }
}
