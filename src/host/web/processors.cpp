// The page's build has no threads: every encoding runs on the one thread
// the worker gives.
#include "host/processors.h"

namespace kalderex::host {

unsigned UsableProcessors() { return 1; }

std::uint64_t OpenFileLimit() { return 0; }

void ReserveDescriptors(std::uint64_t) {}

}  // namespace kalderex::host
