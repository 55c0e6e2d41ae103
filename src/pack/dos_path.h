// The DOS names of a folder's directories and files in a fresh archive:
// the exact inverse of the host mapping kalderex applies, so that kalderex
// gives every name back.
#pragma once

#include <string>

namespace kalderex::pack {

// The DOS text of a path below the folder (host text, levels joined by
// '/'): each level composed (NFC) and mapped back to code page 437 bytes,
// the levels joined by backslashes. False, with the reason naming the path
// in failure, for a level with a character that has no such byte (a
// control character, the glyphs of 0x01 to 0x1F and 0x7F included), a
// level holding a backslash or a colon, and a path kalderex would refuse
// (a ".." level; on Windows a device name, a level ending in a dot or a
// space, the characters < > " | ? *).
bool DosPathOf(const std::string& relative, std::string& dos, std::string& failure);

}  // namespace kalderex::pack
