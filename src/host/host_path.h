// How a path from the archive, DOS text in code page 437, is named on this
// host.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::host {

// Backslash becomes '/'; bytes 0x80 to 0xFF become the UTF-8 form of their
// code page 437 glyph; every other byte stays. No case change. The text must
// hold no zero byte.
std::string HostPathFromDos(std::string_view dosText);

}  // namespace kalderex::host
