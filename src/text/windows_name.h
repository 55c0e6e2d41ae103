// The Windows name of a DOS path from the archive, apart from where the
// working directory is: the part of the mapping that is pure text, so that
// its table can be tested on every host.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::text {

// The path's levels (separated by backslashes or slashes) joined by '/',
// as every host's relative paths are, with '.' levels dropped and empty levels collapsed, as POSIX
// path lookup does by itself; bytes 0x80 to 0xFF become the UTF-8 form of
// their code page 437 glyph, every other byte stays. False when a level is
// one Windows cannot hold faithfully: a reserved device name (CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9) with or without an extension, in any case;
// a level ending in a dot or a space; a level holding < > " | ? * or a byte
// below 0x20. One such level refuses the whole name.
bool WindowsNameFromDos(std::string_view dosText, std::string& name);

// Whether Win32 opens a device, not a file, for the level: CON, PRN, AUX,
// NUL, COM1 to COM9 or LPT1 to LPT9, with or without an extension, in any
// case ("NUL.TXT" in any folder is the null device).
bool IsWindowsDeviceName(std::string_view level);

}  // namespace kalderex::text
