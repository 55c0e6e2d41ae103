#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include "host/error_codes.h"
#include "host/posix/errno_table.h"
#include "host/posix/platform.h"
#include "host/process.h"

namespace kalderex::host {
namespace {

// A directory descriptor that serves only as the starting point of lookups.
#if defined(O_PATH)
constexpr int DirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool IsProtected(const struct stat& info, std::span<const FileIdentity> protect) {
    for (const FileIdentity& identity : protect) {
        if (identity == IdentityOf(info)) return true;
    }
    return false;
}

// The levels of a relative path. Empty levels and "." levels are dropped,
// as path lookup drops them, so "A//B" and "A/./B" name A/B.
std::vector<std::string> LevelsOf(const std::string& path) {
    std::vector<std::string> levels;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t end = rest.find('/');
        std::string_view level = rest.substr(0, end);
        if (!level.empty() && level != ".") levels.emplace_back(level);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return levels;
}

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

// The directory that holds the path's first count levels, reached from the
// working directory without following a link; AT_FDCWD (itself negative)
// for none. -1 with errno set on failure: ELOOP or ENOTDIR for a level that
// is a link, ENOENT for one that is missing.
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
    if (directory >= 0 || errno != ENOSYS) return static_cast<int>(directory);
#endif
    return OpenDirectoryByWalk(levels, count);
}

// Opens without blocking (a FIFO with no peer must not hang the run), then
// makes the descriptor blocking again for the reads and writes that follow.
int OpenNonBlocking(int directory, const char* name, int flags, Operation operation,
                    FileHandle& file) {
    int fd;
    do {
        fd = ::openat(directory, name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PathErrorCode(errno, operation, directory, name);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        int code = ErrorCode(errno, operation);
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

// What stands at the name and has one name only: a regular file, a
// directory, a FIFO or a device, opened as it is.
int OpenInPlace(int directory, const char* name, std::span<const FileIdentity> protect,
                FileHandle& file) {
    FileHandle fd = NoFile;
    // O_NOFOLLOW: a link put there since the name was looked at is refused.
    if (int code = OpenNonBlocking(directory, name, O_WRONLY | O_NOFOLLOW, Operation::Create, fd))
        return code;
    struct stat info {};
    int code = ::fstat(fd, &info) != 0 ? ErrorCode(errno, Operation::Other) : 0;
    // Checked again on what was opened, the file about to be emptied: the
    // name may have changed since it was resolved.
    if (code == 0 && IsProtected(info, protect)) code = AccessDenied;
    // Only a regular file is emptied; a device such as /dev/full is left.
    if (code == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)
        code = ErrorCode(errno, Operation::Write);
    if (code != 0) {
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

int CreateAtFinalName(int directory, const char* name, std::span<const FileIdentity> protect,
                      FileHandle& file) {
    struct stat target {};
    // Resolved through a link: the archive, the log or standard output's
    // file under another name is refused before anything changes.
    if (::fstatat(directory, name, &target, 0) == 0 && IsProtected(target, protect))
        return AccessDenied;
    struct stat here {};
    if (::fstatat(directory, name, &here, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool link = S_ISLNK(here.st_mode);
        if (!link && !(S_ISREG(here.st_mode) && here.st_nlink > 1))
            return OpenInPlace(directory, name, protect, file);
        // Writing through a link or into a file with other names would
        // change what lies elsewhere: only this name is replaced.
        if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT)
            return ErrorCode(errno, Operation::Create);
    } else if (errno != ENOENT) {
        return ErrorCode(errno, Operation::Create);
    }
    int fd;
    // O_EXCL: a name taken again in between (a link planted) fails with
    // EEXIST, 5, instead of being followed.
    do {
        fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorCode(errno, Operation::Create);
    file = fd;
    return 0;
}

}  // namespace

int OpenForReading(const std::string& path, FileHandle& file) {
    FileHandle fd = NoFile;
    if (int code = OpenNonBlocking(AT_FDCWD, path.c_str(), O_RDONLY, Operation::Open, fd))
        return code;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int code = S_ISREG(info.st_mode) ? ErrorCode(errno, Operation::Open) : AccessDenied;
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

int OpenForWriting(const std::string& path, FileHandle& file, bool& created) {
    // The common case, a name that is free: created exclusively, the file is
    // a regular one, so it cannot block and needs no flags changed.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        file = fd;
        created = true;
        return 0;
    }
    if (errno != EEXIST) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
    // Whatever is there (a file, a FIFO, a symbolic link, a directory), or a
    // file made again after it went in between, opened as before.
    created = false;
    return OpenNonBlocking(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT, Operation::Create, file);
}

int CreateOutput(const std::string& path, std::span<const FileIdentity> protect, FileHandle& file) {
    const std::vector<std::string> levels = LevelsOf(path);
    const std::size_t above = levels.empty() ? 0 : levels.size() - 1;
    const int directory = OpenDirectoryBeneath(levels, above);
    if (directory == -1) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
    const char* name = levels.empty() ? "." : levels.back().c_str();
    int code = CreateAtFinalName(directory, name, protect, file);
    CloseDirectory(directory);
    return code;
}

int TruncateToEmpty(FileHandle file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return ErrorCode(errno, Operation::Other);
    if (!S_ISREG(info.st_mode)) return 0;
    if (::ftruncate(file, 0) != 0) return ErrorCode(errno, Operation::Write);
    return 0;
}

int ReadAt(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& got) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < count) {
        if (offset + got > LargestReadOffset()) break;
        ssize_t n = ::pread(file, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A position past what the file system can address reads nothing.
            if (errno == EINVAL || errno == EOVERFLOW) return 0;
            return ErrorCode(errno, Operation::Read);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteAll(FileHandle file, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        ssize_t n = ::write(file, bytes, count);
        if (n < 0) {
            // A write blocked on a full pipe is given up once the run is to
            // end, so the process cannot hang there; otherwise retried.
            if (errno == EINTR && (InterruptRaised() || EndRequested())) return Interrupted;
            if (errno == EINTR) continue;
            return ErrorCode(errno, Operation::Write);
        }
        if (n == 0) return ShortWrite;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int FileSize(FileHandle file, std::int64_t& size) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return ErrorCode(errno, Operation::Other);
    size = static_cast<std::int64_t>(info.st_size);
    return 0;
}

int Identify(FileHandle file, FileIdentity& identity) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return ErrorCode(errno, Operation::Other);
    identity = IdentityOf(info);
    return 0;
}

bool IdentifyRegularFile(FileHandle file, FileIdentity& identity) {
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity = IdentityOf(info);
    return true;
}

bool IdentifyPath(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
    identity = IdentityOf(info);
    return true;
}

int Close(FileHandle file) {
    // POSIX leaves the descriptor's state unspecified after EINTR; on Linux
    // it is closed, so the call is never repeated.
    if (::close(file) != 0 && errno != EINTR) return ErrorCode(errno, Operation::Other);
    return 0;
}

int MakeDirectory(const std::string& path) {
    const std::vector<std::string> levels = LevelsOf(path);
    const std::size_t above = levels.empty() ? 0 : levels.size() - 1;
    // The levels above are walked without following a link, so a link in
    // the working directory cannot carry the new directory out of it; one
    // at the last level makes mkdirat fail with EEXIST.
    const int directory = OpenDirectoryBeneath(levels, above);
    if (directory == -1) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
    const char* name = levels.empty() ? "." : levels.back().c_str();
    int code = ::mkdirat(directory, name, 0777) != 0 ? ErrorCode(errno, Operation::Create) : 0;
    CloseDirectory(directory);
    return code;
}

}  // namespace kalderex::host
