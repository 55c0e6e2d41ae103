// A look into one extracted file: text as the PC showed it (code page 437
// glyphs), a Creative Voice sound as a player, anything else as the hex of
// its first 4 KiB; and the file on its own as a download.
import {Glyph, GlyphText, ShownName} from './glyphs.js';
import {ExactSize} from './tree.js';
import {IsVoc, VocToWav} from './voc.js';

const HexBytes = 4096;
const TextBytes = 64 * 1024;
const LargestSound = 64 * 1024 * 1024;

// Whether the start of a file reads as text: no control bytes but TAB, CR,
// LF, FF and ^Z, and mostly plain ASCII (code page 437's letters and box
// drawing above 0x80 are fine in moderation).
export function LooksLikeText(bytes) {
  if (bytes.length === 0) return false;
  let high = 0;
  for (const byte of bytes) {
    if (byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0c && byte !== 0x0d &&
        byte !== 0x1a) {
      return false;
    }
    if (byte >= 0x80) high += 1;
  }
  return high * 4 < bytes.length;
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

export function Paragraph(text, className) {
  const p = document.createElement('p');
  p.textContent = text;
  if (className) p.className = className;
  return p;
}

function Pre(text, className) {
  const pre = document.createElement('pre');
  pre.textContent = text;
  pre.tabIndex = 0;  // scrolls by keyboard
  if (className) pre.className = className;
  return pre;
}

export class Preview {
  constructor(panel, body) {
    this.panel = panel;
    this.body = body;
    this.urls = [];
    this.shown = 0;  // which preview is current, so a slow one that ends late is dropped
  }

  Clear() {
    this.shown += 1;
    for (const url of this.urls) URL.revokeObjectURL(url);
    this.urls = [];
    this.body.replaceChildren();
    this.panel.hidden = true;
  }

  Url(blob) {
    const url = URL.createObjectURL(blob);
    this.urls.push(url);
    return url;
  }

  // file: a tree node; data: a Promise of the file's bytes as a Blob.
  async Show(file, data) {
    this.Clear();
    const shown = this.shown;
    this.panel.hidden = false;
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
    const start = new Uint8Array(await blob.slice(0, HexBytes).arrayBuffer());
    if (shown !== this.shown) return;
    if (IsVoc(start) && file.size <= LargestSound) {
      const sound = VocToWav(new Uint8Array(await blob.arrayBuffer()));
      if (shown !== this.shown) return;
      if (!sound.error) {
        const audio = document.createElement('audio');
        audio.controls = true;
        audio.src = this.Url(new Blob([sound.wav], {type: 'audio/wav'}));
        audio.setAttribute('aria-label', 'Sound of ' + name);
        this.body.append(Paragraph('Creative Voice File: ' + sound.rate + ' Hz, ' + sound.bits +
            '-bit, ' + (sound.channels === 2 ? 'stereo' : sound.channels === 1 ? 'mono' :
            sound.channels + ' channels') + ', ' + sound.seconds.toFixed(2) + ' s.'), audio);
        if (sound.note) this.body.append(Paragraph(sound.note, 'note'));
        return;
      }
      this.body.append(Paragraph(sound.error + ' Its first bytes:', 'note'));
    } else if (LooksLikeText(start)) {
      const text = new Uint8Array(await blob.slice(0, TextBytes).arrayBuffer());
      if (shown !== this.shown) return;
      this.body.append(Pre(GlyphText(text, true)));
      if (file.size > TextBytes) {
        this.body.append(Paragraph('The first 64 KiB of ' + ExactSize(file.size) + '.', 'note'));
      }
      return;
    }
    this.body.append(Pre(HexView(start), 'hex'));
    if (file.size > HexBytes) {
      this.body.append(Paragraph('The first 4 KiB of ' + ExactSize(file.size) + '.', 'note'));
    }
  }
}
