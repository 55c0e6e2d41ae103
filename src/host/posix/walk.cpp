#include "host/posix/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace kalderex::host {
namespace {

// A directory descriptor that serves only as the starting point of lookups.
#if defined(O_PATH)
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

void CloseDirectory(int directory) {
    if (directory != AT_FDCWD) ::close(directory);
}

// The walk level by level from the working directory, for kernels without
// openat2 and for other systems: each level is opened with O_NOFOLLOW, so a
// level that is a symbolic link fails instead of being followed.
int OpenDirectoryByWalk(const std::vector<std::string>& levels, std::size_t count) {
    int directory = AT_FDCWD;
    for (std::size_t i = 0; i < count; ++i) {
        int next;
        do {
            next = ::openat(directory, levels[i].c_str(), DirectoryFlags | O_NOFOLLOW);
        } while (next < 0 && errno == EINTR);
        struct stat info {};
        // O_PATH with O_NOFOLLOW may hand back the link itself: only a
        // directory is a level to go on from.
        if (next >= 0 && (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode))) {
            ::close(next);
            next = -1;
            errno = ENOTDIR;
        }
        int error = errno;
        CloseDirectory(directory);
        if (next < 0) {
            errno = error;
            return -1;
        }
        directory = next;
    }
    return directory;
}

int OpenDirectoryBeneath(const std::vector<std::string>& levels, std::size_t count) {
    if (count == 0) return AT_FDCWD;
#if defined(__linux__) && defined(SYS_openat2)
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + levels[i];
    open_how how{};
    how.flags = DirectoryFlags;
    // The kernel's own walk: no level may be a symbolic link, none may lead
    // above the working directory.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long directory;
    do {
        directory = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (directory < 0 && errno == EINTR);
    // A kernel without openat2 says ENOSYS; a sandbox that filters it may
    // say EPERM, which a lookup of an O_PATH descriptor never gives.
    if (directory >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(directory);
#endif
    return OpenDirectoryByWalk(levels, count);
}

}  // namespace kalderex::host
