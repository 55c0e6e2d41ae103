// Lets an in-process test watch the run end: the channels' end-of-process
// seam throws Ended instead of ending the test process.
#pragma once

#include "report/channels.h"

namespace kalderex::test {

struct Ended {
    int Status;
};

[[noreturn]] void ThrowEnded(int status);

// Channels whose console writes to the given handle and whose end throws.
inline void TrapEnd(Channels& channels) { channels.OnEnd = ThrowEnded; }

}  // namespace kalderex::test
