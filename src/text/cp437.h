// Code page 437, the character set of every text the tool handles: one table
// of glyphs serves the console on a terminal and the names written to disk.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::text {

// Appends the UTF-8 form of the byte's glyph.
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// The byte whose glyph is c among the bytes 0x01 to 0x1F and 0x7F to 0xFF
// (the ones whose glyph is not their ASCII character), or false when no
// byte shows c.
bool ByteOfGlyph(char32_t c, unsigned char& byte);

// Host text (UTF-8) as code page 437 bytes: ASCII stays, a character that
// code page 437 shows (accented letters, box drawing, the screen symbols of
// the control bytes) becomes its byte, anything else and every byte that is
// not valid UTF-8 becomes '?'.
std::string Cp437FromUtf8(std::string_view text);

}  // namespace kalderex::text
