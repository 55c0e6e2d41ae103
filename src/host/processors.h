// How many threads the work of a run may use.
#pragma once

namespace kalderex::host {

// The number of processors this process may run on (its affinity mask
// where the host has one), at least 1.
unsigned UsableProcessors();

}  // namespace kalderex::host
