// Lets an in-process test, fuzz target or benchmark watch the run end: the
// channels' end hook throws Ended instead of ending the process.
#pragma once

#include "report/channels.h"

namespace kalderex::test {

struct Ended {
    int Status;
};

[[noreturn]] void ThrowEnded(int status);

// From now on an abort or an interrupt on these channels throws Ended with
// the run's exit status.
inline void TrapEnd(Channels& channels) { channels.OnEnd = ThrowEnded; }

// Runs the step on trapped channels: the status the run ended with, or -1
// when the step returned.
template <typename Step>
int EndStatus(Step step) {
    try {
        step();
    } catch (const Ended& end) {
        return end.Status;
    }
    return -1;
}

}  // namespace kalderex::test
