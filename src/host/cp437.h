// Code page 437, the character set of every text the tool handles: one table
// of glyphs serves the console on a terminal and the names written to disk.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::host {

// Appends the UTF-8 form of the byte's glyph.
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// Host text (UTF-8) as code page 437 bytes: ASCII stays, a character that
// code page 437 shows (accented letters, box drawing, the screen symbols of
// the control bytes) becomes its byte, anything else and every byte that is
// not valid UTF-8 becomes '?'.
std::string Cp437FromUtf8(std::string_view text);

}  // namespace kalderex::host
