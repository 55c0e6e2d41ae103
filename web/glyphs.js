// Code page 437 as the PC's text screen shows it, for what the page shows of
// the files themselves (previews) and of their names: the same glyphs as the
// tool's console (0x01 to 0x1F and 0x7F as their screen symbols, 0x80 to 0xFF
// as the Unicode consortium's mapping of code page 437).

const Low = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';  // 0x00 (a blank) to 0x1F
const High = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0';  // 0x80 to 0xFF

// The glyph of one byte.
export function Glyph(byte) {
  if (byte < 0x20) return Low[byte];
  if (byte === 0x7f) return '\u2302';
  if (byte < 0x80) return String.fromCharCode(byte);
  return High[byte - 0x80];
}

// Bytes as text of glyphs; with lineEnds, CR LF, LF and TAB act as in a text
// file (a TAB as a blank up to the next multiple of eight), and a ^Z ends the
// text, as DOS tools read it.
export function GlyphText(bytes, lineEnds) {
  let text = '';
  let column = 0;
  for (let i = 0; i < bytes.length; ++i) {
    const byte = bytes[i];
    if (lineEnds) {
      if (byte === 0x1a) break;
      if (byte === 0x0d && bytes[i + 1] === 0x0a) continue;
      if (byte === 0x0a) {
        text += '\n';
        column = 0;
        continue;
      }
      if (byte === 0x09) {
        const blanks = 8 - (column % 8);
        text += ' '.repeat(blanks);
        column += blanks;
        continue;
      }
    }
    text += Glyph(byte);
    column += 1;
  }
  return text;
}

// A host name from the tree (bytes 0x80 to 0xFF already as their glyphs, the
// control bytes as they are) with every control character shown as its
// glyph, so no name can break a line or hide another.
export function ShownName(name) {
  return name.replace(/[\x00-\x1f\x7f]/g, (control) => Glyph(control.charCodeAt(0)));
}
