// The DOS names that directories and files of the folder get in an
// archive: the exact inverse of the host mapping kalderex applies, so that
// kalderex gives every name back. A name that has none is a fault of its
// own, reported with every other before the run ends: one line each, the
// path and what is wrong with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pack/listing.h"

namespace kalderex::pack {

struct NameFault {
    std::string Relative;  // below the folder, levels joined by '/'
    std::string Why;       // "'E' (U+20AC) has no code page 437 form"
};

// The DOS name of one level (host text): composed (NFC) and mapped back to
// code page 437 bytes. False, with why, for a character that has no such
// byte (a control character, the glyphs of 0x01 to 0x1F and 0x7F
// included), bytes that are not UTF-8, and a backslash or a colon, which
// kalderex would take for a separator or a drive.
bool DosLevel(std::string_view level, std::string& dos, std::string& why);

// The DOS text of a directory below the folder: its last level's DOS name
// behind its parent's DOS text (empty for the folder itself). False, with
// why, for a level without one, a name kalderex would refuse (a ".." level;
// on Windows a device name, a level ending in a dot or a space, the
// characters < > " | ? *), and a text longer than 255 bytes.
bool DosDirectory(const std::string& relative, const std::string& parentDos, std::string& dos,
                  std::string& why);

// The DOS name of a file in the directory of that DOS text ("." for the
// folder itself), faulted as DosDirectory faults a directory: the path
// kalderex joins (the directory, a backslash, the name) must be one it
// takes, and at most 255 bytes.
bool DosFileName(const std::string& relative, const std::string& directoryDos, std::string& name,
                 std::string& why);

// The last level of a path below the folder, and the path above it ("" for
// the folder itself).
std::string LastLevel(const std::string& relative);
std::string Parent(const std::string& relative);

// Writes every fault, by the paths' bytes, one "kalderex-pack: PATH: WHY"
// line each, on standard error; the exit status of a run that writes
// nothing.
int ReportNameFaults(Listing& listing, std::vector<NameFault> faults);

}  // namespace kalderex::pack
