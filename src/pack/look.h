// Looking at an archive without writing: --list, its directories and
// entries as kalderex would meet them, and --test, every entry decoded in
// memory and its content's size and CRC-32 told (as `unzip -t` and `7z t`
// do). Neither writes a file.
#pragma once

#include "pack/command_line.h"
#include "pack/listing.h"

namespace kalderex::pack {

// One line per directory and entry, then a summary; on an archive that
// kalderex would not complete, the lines up to the fault and the fault
// (its position) on standard error. 0, or 2 at a fault.
int RunList(const PackCommand& command, Listing& listing);

// One line per entry, "ok" with its size and CRC-32 or what is at fault,
// then a summary. 0 when kalderex would end with "complete" on the archive,
// 2 otherwise.
int RunTest(const PackCommand& command, Listing& listing);

}  // namespace kalderex::pack
