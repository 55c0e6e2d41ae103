/*
 * Polls a condition against a deadline, reads from /proc which system call a process waits in, and
 * turns the build's options, the tested host and the processor count into the first reason against
 * work ahead.
 */
#include "support/tool_watch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/run_tool.h"

namespace kalderex::test {

bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

bool BlockedInWrite(int pid, int descriptor) {
    const std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
    // The number of the write call comes first, then its first argument in hexadecimal. The
    // closing blank keeps descriptor 1 from matching 0x10.
    return call.starts_with(std::to_string(SYS_write) + " 0x" + std::to_string(descriptor) + " ");
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

std::string WhyNoWorkAhead() {
    if (!KALDEREX_EXTRACT_THREADS_BUILT)
        return "the tool is built without the extraction's threads";
    if (TestedHost() != ToolHost::Posix) return "the tool under test is not the Linux one";
#if defined(__linux__)
    if (UsableProcessors() < 2) return "one usable processor: no workers";
    return "";
#else
    return "work ahead is Linux's";
#endif
}

}  // namespace kalderex::test
