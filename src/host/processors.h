// How many threads and descriptors the work of a run may use.
#pragma once

#include <cstdint>

namespace kalderex::host {

// The number of processors this process may run on (its affinity mask
// where the host has one), at least 1.
unsigned UsableProcessors();

// The most descriptors the process may have open (its soft limit), or 0
// where the host sets none it can tell.
std::uint64_t OpenFileLimit();

}  // namespace kalderex::host
