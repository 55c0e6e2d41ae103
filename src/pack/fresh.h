// The fresh form: a new archive of everything in a folder.
#pragma once

#include "pack/command_line.h"
#include "pack/listing.h"

namespace kalderex::pack {

// Writes the archive and reports it; returns the exit status (0, 1 or 2).
int RunFresh(const PackCommand& command, Listing& listing);

}  // namespace kalderex::pack
