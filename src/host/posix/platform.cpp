#include "host/posix/platform.h"

#include <sys/types.h>

#include <limits>

namespace kalderex::host {

// The kernel's errno is already the one the table expects.
int PathErrorCode(int error, Operation operation, int, const std::string&) {
    return ErrorCode(error, operation);
}

std::uint64_t LargestPreadOffset() {
    return static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace kalderex::host
