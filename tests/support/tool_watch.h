// Watching the tool while it runs, without a timing assumption: waiting for
// a condition, the write its main thread is blocked in, and whether it can
// fill files ahead on this machine at all.
#pragma once

#include <functional>
#include <string>

namespace kalderex::test {

// Waits until the condition holds; false when it still does not after 20
// seconds.
bool WaitUntil(const std::function<bool()>& condition);

// The process's main thread is blocked writing to the descriptor (Linux:
// /proc/PID/syscall).
bool BlockedInWrite(int pid, int descriptor);

// The processors this process may run on (its affinity), which the tool
// started from it inherits; 0 where that cannot be known.
int UsableProcessors();

// Why the tool under test makes no file ahead of its turn here, or empty
// when it does: a build without the extraction's threads, a tool for
// another host, or one usable processor.
std::string WhyNoWorkAhead();

}  // namespace kalderex::test
