// The patch form: the original archive with the folder's changed files.
#pragma once

#include "pack/command_line.h"
#include "pack/listing.h"

namespace kalderex::pack {

// Writes the archive and reports it; returns the exit status (0, 1 or 2).
int RunPatch(const PackCommand& command, Listing& listing);

}  // namespace kalderex::pack
