#include "host/posix/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace kalderex::host {
namespace {

// Whether some leading levels of the path name something that is not a
// directory, found before any level that cannot be looked up.
bool RunsThroughNonDirectory(int directory, const std::string& path) {
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1)) {
        struct stat info {};
        if (::fstatat(directory, path.substr(0, end).c_str(), &info, 0) != 0) return false;
        if (!S_ISDIR(info.st_mode)) return true;
    }
    return false;
}

}  // namespace

// Emscripten's file system reports a path that runs through a regular file
// as ENOENT or EACCES; Linux, and so the tool on every other host, says
// ENOTDIR (3 whatever the operation: "path not found").
int PathErrorCode(int error, Operation operation, int directory, const std::string& path) {
    if ((error == ENOENT || error == EACCES) && RunsThroughNonDirectory(directory, path)) {
        return ErrorCode(ENOTDIR, operation);
    }
    return ErrorCode(error, operation);
}

// This Emscripten passes pread only the low 32 bits of the position, as a
// signed number: from 2 GiB on it would read from the wrong place. Its
// lseek takes all 64.
std::uint64_t LargestPreadOffset() { return INT32_MAX; }

}  // namespace kalderex::host
