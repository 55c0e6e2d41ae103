// One run of kalderex-pack, from its arguments to its exit status.
#pragma once

#include <string>
#include <vector>

#include "pack/listing.h"

namespace kalderex::pack {

// The arguments after the program's name (host text); returns the exit
// status: 0, 1 or 2 (a usage mistake is 2).
int RunPack(const std::vector<std::string>& arguments);

// The same, saying what it says on the listing's outputs (a fuzz target's
// /dev/null).
int RunPack(const std::vector<std::string>& arguments, Listing& listing);

}  // namespace kalderex::pack
