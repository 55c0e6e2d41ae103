#include "host/posix/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "text/path_levels.h"

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace kalderex::host {
namespace {

// As many links as path lookup follows before it gives ELOOP.
constexpr int MostLinks = 40;

int OpenRetrying(int directory, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(directory, name, flags | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The directory of the first count levels below start, each level opened
// with O_NOFOLLOW; start itself (not a copy) for none.
int WalkDirectories(int start, const std::vector<std::string>& levels, std::size_t count) {
    int directory = start;
    for (std::size_t i = 0; i < count; ++i) {
        const int next =
            OpenRetrying(directory, levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        const int error = errno;
        if (directory != start) ::close(directory);
        if (next < 0) {
            errno = error;
            return -1;
        }
        directory = next;
    }
    return directory;
}

// Applies a link's target to the levels of the link's directory: "." and
// empty levels go, ".." drops a level. False when the target is absolute
// or climbs above start.
bool ResolveTarget(const std::string& target, std::vector<std::string>& levels) {
    if (target.empty() || target.front() == '/') return false;
    std::size_t begin = 0;
    while (begin <= target.size()) {
        std::size_t end = target.find('/', begin);
        if (end == std::string::npos) end = target.size();
        const std::string level = target.substr(begin, end - begin);
        if (level == "..") {
            if (levels.empty()) return false;
            levels.pop_back();
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
        begin = end + 1;
    }
    return true;
}

}  // namespace

int OpenBelowByWalk(int start, const std::string& relative, int flags, bool followLast) {
    std::vector<std::string> levels = text::PathLevels(relative);
    for (int links = 0;; ++links) {
        if (levels.empty()) return OpenRetrying(start, ".", flags);
        const int directory = WalkDirectories(start, levels, levels.size() - 1);
        if (directory < 0) return -1;
        const char* name = levels.back().c_str();
        int fd = OpenRetrying(directory, name, flags | O_NOFOLLOW);
        if (fd >= 0 || !followLast || (errno != ELOOP && errno != EMLINK)) {
            const int error = errno;
            if (directory != start) ::close(directory);
            errno = error;
            return fd;
        }
        // The last level is a link: its target, read here, is followed
        // only while it stays inside start.
        std::string target(4096, '\0');
        const ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
        const int error = errno;
        if (directory != start) ::close(directory);
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            errno = length < 0 ? error : ENAMETOOLONG;
            return -1;
        }
        target.resize(static_cast<std::size_t>(length));
        levels.pop_back();
        if (links == MostLinks || !ResolveTarget(target, levels)) {
            errno = links == MostLinks ? ELOOP : EXDEV;
            return -1;
        }
    }
}

int OpenBelow(int start, const std::string& relative, int flags, bool followLast) {
#if defined(__linux__) && defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    // The kernel's own walk: nothing outside start is reached, and links
    // are followed only where they may be.
    how.resolve = RESOLVE_BENEATH | (followLast ? 0 : RESOLVE_NO_SYMLINKS);
    const std::string path = relative.empty() ? "." : relative;
    if (followLast && relative.find('/') != std::string::npos) {
        // The levels above the last are no links, as without followLast;
        // only the last one is followed, and the kernel keeps that inside.
        const int above = OpenBelow(start, relative.substr(0, relative.rfind('/')),
                                    O_RDONLY | O_DIRECTORY, false);
        if (above < 0) return -1;
        ::close(above);
    }
    // A lookup that passes a ".." (a link followed to a file one level up)
    // fails with EAGAIN whenever any rename or mount on the system races
    // with it, since the kernel then cannot prove the walk stayed inside:
    // a few tries, then the walk below, which keeps the same guarantees.
    long fd;
    int races = 0;
    do {
        fd = ::syscall(SYS_openat2, start, path.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++races < 4)));
    // A kernel without openat2 says ENOSYS; a sandbox that filters it may
    // say EPERM. A path longer than the kernel takes in one call
    // (ENAMETOOLONG: a deep tree) is walked a level at a time.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN && errno != ENAMETOOLONG))
        return static_cast<int>(fd);
#endif
    return OpenBelowByWalk(start, relative, flags, followLast);
}

}  // namespace kalderex::host
