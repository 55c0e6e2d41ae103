#include "host/posix/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// One level below directory, opened with O_NOFOLLOW, so that a level that
// is a symbolic link fails instead of being followed.
int OpenLevelNoFollow(int directory, const char* name) {
    int next;
    do {
        next = ::openat(directory, name, DirectoryFlags | O_NOFOLLOW);
    } while (next < 0 && errno == EINTR);
    struct stat info {};
    // O_PATH with O_NOFOLLOW may hand back the link itself: only a
    // directory is a level to go on from.
    if (next >= 0 && (::fstat(next, &info) != 0 || !S_ISDIR(info.st_mode))) {
        ::close(next);
        next = -1;
        errno = ENOTDIR;
    }
    return next;
}

#if defined(__linux__) && defined(SYS_openat2)
// The kernel's own walk of path from directory: no level may be a symbolic
// link, none may lead above the directory. -1 with errno ENOSYS where the
// kernel lacks openat2 (or a sandbox filters it, which says EPERM, an
// answer that a lookup of an O_PATH descriptor never gives).
int OpenBeneath(int directory, const char* path) {
    open_how how{};
    how.flags = DirectoryFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long opened;
    do {
        opened = ::syscall(SYS_openat2, directory, path, &how, sizeof how);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0 && errno == EPERM) errno = ENOSYS;
    return static_cast<int>(opened);
}
#else
int OpenBeneath(int, const char*) {
    errno = ENOSYS;
    return -1;
}
#endif

}  // namespace

void CloseDirectory(int directory) {
    if (directory != AT_FDCWD) ::close(directory);
}

// The walk level by level from the working directory, for kernels without
// openat2 and for other systems.
int OpenDirectoryByWalk(const std::vector<std::string>& levels, std::size_t count) {
    int directory = AT_FDCWD;
    for (std::size_t i = 0; i < count; ++i) {
        const int next = OpenLevelNoFollow(directory, levels[i].c_str());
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

int OpenLevel(int directory, const std::string& name) {
    const int opened = OpenBeneath(directory, name.c_str());
    if (opened >= 0 || errno != ENOSYS) return opened;
    return OpenLevelNoFollow(directory, name.c_str());
}

int OpenDirectoryBeneath(const std::vector<std::string>& levels, std::size_t count) {
    if (count == 0) return AT_FDCWD;
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + levels[i];
    const int directory = OpenBeneath(AT_FDCWD, path.c_str());
    if (directory >= 0 || errno != ENOSYS) return directory;
    return OpenDirectoryByWalk(levels, count);
}

std::size_t SharedLevels(const ReachedDirectories& reached, const std::vector<std::string>& levels,
                         std::size_t count) {
    std::size_t shared = 0;
    while (shared < count && shared < reached.Levels.size() &&
           reached.Levels[shared] == levels[shared])
        ++shared;
    return shared;
}

bool KeepLevel(ReachedDirectories& reached, const std::string& name) {
    const int above = reached.Directories.empty() ? AT_FDCWD : reached.Directories.back();
    int directory = OpenLevel(above, name);
    reached.Levels.push_back(name);
    if (directory < 0 && (errno == EMFILE || errno == ENFILE)) {
        for (FileHandle& kept : reached.Directories) {
            if (kept != NoFile) CloseDirectory(kept);
            kept = NoFile;
        }
        directory = OpenDirectoryBeneath(reached.Levels, reached.Levels.size());
    }
    if (directory < 0) {
        const int error = errno;
        reached.Levels.pop_back();
        errno = error;
        return false;
    }
    reached.Directories.push_back(directory);
    return true;
}

void LetGoFrom(ReachedDirectories& reached, std::size_t first) {
    for (std::size_t i = first; i < reached.Directories.size(); ++i) {
        if (reached.Directories[i] != NoFile) CloseDirectory(reached.Directories[i]);
    }
    reached.Levels.resize(std::min(first, reached.Levels.size()));
    reached.Directories.resize(reached.Levels.size());
}

bool LetGoAboveDeepest(ReachedDirectories& reached) {
    bool closed = false;
    for (std::size_t i = 0; i + 1 < reached.Directories.size(); ++i) {
        if (reached.Directories[i] == NoFile) continue;
        CloseDirectory(reached.Directories[i]);
        reached.Directories[i] = NoFile;
        closed = true;
    }
    return closed;
}

int ReachLevels(ReachedDirectories& reached, const std::vector<std::string>& levels,
                std::size_t count) {
    // The working directory needs no walk, and lets go of nothing kept.
    if (count == 0) return AT_FDCWD;
    std::size_t shared = SharedLevels(reached, levels, count);
    while (shared > 0 && reached.Directories[shared - 1] == NoFile) --shared;
    LetGoFrom(reached, shared);
    for (std::size_t i = shared; i < count; ++i) {
        if (!KeepLevel(reached, levels[i])) return -1;
    }
    return reached.Directories.back();
}

}  // namespace kalderex::host
