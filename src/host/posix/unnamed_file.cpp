#include "host/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host/posix/walk.h"
#include "text/path_levels.h"

namespace kalderex::host {

#if defined(__linux__) && defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)

namespace {

int OpenUnnamed(int directory) {
    int fd;
    do {
        fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The levels of a path that names a file: false for one that names a
// directory, which only the serial path judges.
bool FileLevels(const std::string& path, std::vector<std::string>& levels) {
    if (text::NamesItsDirectory(path)) return false;
    levels = text::PathLevels(path);
    return !levels.empty();
}

}  // namespace

bool CanNameUnnamedFiles() {
    const int fd = OpenUnnamed(AT_FDCWD);
    if (fd < 0) return false;
    ::close(fd);
    // Without the right to link by handle, the link goes through /proc.
    return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
}

bool CreateUnnamedOutput(const std::string& path, FileHandle& file) {
    std::vector<std::string> levels;
    if (!FileLevels(path, levels)) return false;
    const int directory = OpenDirectoryBeneath(levels, levels.size() - 1);
    if (directory == -1) return false;
    const int fd = OpenUnnamed(directory);
    CloseDirectory(directory);
    if (fd < 0) return false;
    file = fd;
    return true;
}

Naming NameUnnamedOutput(const std::string& path, ReachedDirectories& reached, FileHandle file,
                         NamingMethod& method) {
    std::vector<std::string> levels;
    if (!FileLevels(path, levels)) return Naming::Failed;
    const int directory = ReachLevels(reached, levels, levels.size() - 1);
    if (directory == -1) return Naming::Failed;
    const std::string& name = levels.back();
    // linkat never follows a link at the new name: any name that is taken,
    // a dangling link included, fails with EEXIST.
    int result = -1;
    if (!method.ThroughProcess) {
        result = ::linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH);
        // ENOENT: the process may not link a file by its handle.
        if (result != 0 && errno == ENOENT) method.ThroughProcess = true;
    }
    if (method.ThroughProcess) {
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file);
        result = ::linkat(AT_FDCWD, proc, directory, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (result == 0) return Naming::Named;
    return errno == EEXIST ? Naming::Taken : Naming::Failed;
}

#else

bool CanNameUnnamedFiles() { return false; }
bool CreateUnnamedOutput(const std::string&, FileHandle&) { return false; }
Naming NameUnnamedOutput(const std::string&, ReachedDirectories&, FileHandle, NamingMethod&) {
    return Naming::Failed;
}

#endif

}  // namespace kalderex::host
