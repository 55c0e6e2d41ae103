// Canonical composition (Unicode NFC) as far as code page 437 needs it. A
// file system may hand back a name with its letters decomposed ("u"
// followed by U+0308 COMBINING DIAERESIS where the name was written with
// U+00FC 'ü'); composed, such a name maps back to the DOS bytes it came
// from.
#pragma once

namespace kalderex::text {

// The one character that NFC makes of the character c: a canonical
// singleton becomes its equivalent (U+212B ANGSTROM SIGN is U+00C5 'Å',
// U+2126 OHM SIGN U+03A9 'Ω', U+0341 U+0301), every other character stays.
// Only the singletons whose result is a glyph of code page 437, ASCII, or a
// mark that composes to such a glyph are mapped.
char32_t ComposedSingleton(char32_t c);

// The character that NFC composes of a base and a combining mark that
// follows it directly, when that character is a glyph of code page 437
// (the accented letters 'Ç' to 'Ñ'); 0 when the two make no such glyph.
// Every composite of code page 437 is one base and one mark, so a second
// mark after the pair never composes with it: NFC would keep it as a
// character of its own.
char32_t ComposedPair(char32_t base, char32_t mark);

}  // namespace kalderex::text
