/*
 * Counts the processors this process may run on; the descriptor functions have no effect here.
 */
#include "host/processors.h"

#include <bit>
#include <cstdint>

#include "windows_api.h"

namespace kalderex::host {

unsigned UsableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // One set bit per processor: mask 0b1011 gives 3. A failed call or empty mask falls through to
    // the system's count.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

std::uint64_t OpenFileLimit() { return 0; }

void ReserveDescriptors(std::uint64_t) {}

}  // namespace kalderex::host
