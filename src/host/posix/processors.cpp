#include "host/processors.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kalderex::host {

unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    // Linux also comes here when the kernel's mask is larger than cpu_set_t, which fails the
    // affinity call.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::uint64_t OpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

void ReserveDescriptors(std::uint64_t count) {
    const std::uint64_t limit = OpenFileLimit();
    if (limit != 0 && count > limit) count = limit;
    if (count < 2 || count > 1u << 20) return;
    // The table grows to hold the highest number in use: one duplicate of
    // standard input (always open: the null device where it was closed)
    // at the top, closed at once.
    const int top = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (top >= 0) ::close(top);
}

}  // namespace kalderex::host
