// A host name back as DOS text: the inverse of the host name mapping, for a
// program that puts files into an archive under the names that the tool
// would give them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalderex::text {

// The DOS bytes of a name in host text (UTF-8), composed first as Unicode
// NFC composes (text/compose.h), so that a decomposed letter maps like the
// precomposed one. Each character becomes one byte: 0x20 to 0x7E stay (the
// separators '/' and '\' included: mapping them between levels is the
// caller's part), and the code page 437 glyph of a byte 0x80 to 0xFF
// becomes that byte. The exact inverse of the host mapping of the bytes
// 0x20 to 0x7E and 0x80 to 0xFF: for every such DOS text, the host text
// that the tool writes maps back to it.
// False for anything else, with badAt the position in name (in bytes) of
// the first character that has no such byte: a control byte, 0x7F, a byte
// that is not valid UTF-8, a character that code page 437 lacks, and the
// screen glyphs of 0x01 to 0x1F and 0x7F (the tool writes those bytes raw,
// never as glyphs). dos then holds the bytes before that character.
bool DosFromHostName(std::string_view name, std::string& dos, std::size_t& badAt);

}  // namespace kalderex::text
