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

// Makes the process's table of descriptors large enough for count of them
// (at most the limit on open files) while no other thread runs: a table
// that grows while threads exist waits for all of them to pass a quiet
// point, tens of milliseconds in all for a run that starts small. Nothing
// stays open.
void ReserveDescriptors(std::uint64_t count);

}  // namespace kalderex::host
