/*
 * Throws Ended carrying the given status, for EndStatus to catch.
 */
#include "support/abort_trap.h"

namespace kalderex::test {

void ThrowEnded(int status) { throw Ended{status}; }

}  // namespace kalderex::test
