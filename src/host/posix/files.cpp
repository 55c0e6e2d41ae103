#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "host/error_codes.h"
#include "host/posix/errno_table.h"
#include "host/posix/platform.h"
#include "host/posix/walk.h"
#include "host/process.h"
#include "text/path_levels.h"

namespace kalderex::host {
namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool IsRunFile(const struct stat& info, std::span<const FileIdentity> runFiles) {
    for (const FileIdentity& identity : runFiles) {
        if (identity == IdentityOf(info)) return true;
    }
    return false;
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

// A new regular file at the name, or -1 with errno. O_EXCL never follows a
// link at the name, dangling or not, and fails with EEXIST (5) when the
// name is taken.
int CreateNew(int directory, const char* name) {
    int fd;
    do {
        fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A new regular file at a name just found free or just removed. A name
// taken again in between (a link planted) fails with 5 instead of being
// followed.
int CreateInItsPlace(int directory, const char* name, FileHandle& file) {
    const int fd = CreateNew(directory, name);
    if (fd < 0) return ErrorCode(errno, Operation::Create);
    file = fd;
    return 0;
}

// Removes the name and makes a new regular file in its place: what the old
// name stood for (a link's target, a file's other names, a FIFO, a device)
// is never opened or written.
int ReplaceName(int directory, const char* name, FileHandle& file) {
    if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT)
        return ErrorCode(errno, Operation::Create);
    return CreateInItsPlace(directory, name, file);
}

// Empties a regular file with one name that was opened without blocking,
// and makes its descriptor blocking for the writes that follow.
int EmptyInPlace(int fd, FileHandle& file) {
    const int status = ::fcntl(fd, F_GETFL);
    int code = ::ftruncate(fd, 0) != 0 ? ErrorCode(errno, Operation::Write) : 0;
    if (code == 0 && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0))
        code = ErrorCode(errno, Operation::Other);
    if (code != 0) {
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

// A regular file with one name stands at the name. It is opened for
// writing first, so that a file the run may not write (a read-only one)
// still fails with 5, and judged on what the open returned, never on the
// earlier look: another process may have put something else there since.
// Then the name is replaced by a new file: a file emptied and written again
// makes ext4 write its blocks out at the close, seven times the cost of a
// new name. Only where the name cannot be removed (a directory the run may
// not write) is the file emptied in place, and only when the descriptor
// shows a regular file with one name.
int ReplaceOrEmpty(int directory, const char* name, std::span<const FileIdentity> runFiles,
                   FileHandle& file) {
    int fd;
    do {
        // O_NOFOLLOW: a link put there since the look fails with ELOOP;
        // O_NONBLOCK: a FIFO put there fails with ENXIO or opens at once.
        // Both are replaced like any other name.
        fd = ::openat(directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) return ReplaceName(directory, name, file);
        return PathErrorCode(errno, Operation::Create, directory, name);
    }
    struct stat info {};
    int code = ::fstat(fd, &info) != 0     ? ErrorCode(errno, Operation::Other)
               : IsRunFile(info, runFiles) ? AccessDenied
                                           : 0;
    if (code == 0) {
        if (::unlinkat(directory, name, 0) == 0 || errno == ENOENT) {
            ::close(fd);
            return CreateInItsPlace(directory, name, file);
        }
        if ((errno == EACCES || errno == EPERM) && S_ISREG(info.st_mode) && info.st_nlink == 1)
            return EmptyInPlace(fd, file);
        code = ErrorCode(errno, Operation::Create);
    }
    ::close(fd);
    return code;
}

int ReplaceAtFinalName(int directory, const char* name, std::span<const FileIdentity> runFiles,
                       const FilesAhead& ahead, FileHandle& file) {
    struct stat here {};
    // Decided on the name itself, before anything is opened.
    if (::fstatat(directory, name, &here, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? CreateInItsPlace(directory, name, file)
                               : ErrorCode(errno, Operation::Create);
    if (S_ISLNK(here.st_mode)) {
        struct stat target {};
        // Resolved through the link: the archive, the log or standard
        // output's file under another name is refused before anything
        // changes. A link that leads nowhere (dangling, a loop) matches none.
        if (::fstatat(directory, name, &target, 0) == 0 && IsRunFile(target, runFiles))
            return AccessDenied;
        return ReplaceName(directory, name, file);
    }
    if (IsRunFile(here, runFiles) || S_ISDIR(here.st_mode)) return AccessDenied;
    // A file made ahead for a later entry stands where a run on one
    // processor finds the name free.
    if (S_ISREG(here.st_mode) && ahead.GiveUp != nullptr &&
        ahead.GiveUp(ahead.Context, IdentityOf(here)))
        return ReplaceName(directory, name, file);
    if (S_ISREG(here.st_mode) && here.st_nlink == 1)
        return ReplaceOrEmpty(directory, name, runFiles, file);
    // A file with other names, a FIFO, a socket or a device: writing
    // through it would change what lies elsewhere, and opening it may have
    // effects of its own.
    return ReplaceName(directory, name, file);
}

int CreateAtFinalName(int directory, const char* name, std::span<const FileIdentity> runFiles,
                      const FilesAhead& ahead, FileHandle& file) {
    // The common case first: a name that did not exist is no link, no file
    // with other names and none of the run files, so it is made at
    // once. Something there, or a name that cannot be made: what stands at
    // the name decides.
    const int fd = CreateNew(directory, name);
    if (fd < 0) return ReplaceAtFinalName(directory, name, runFiles, ahead, file);
    file = fd;
    return 0;
}

// A read at a position past what pread takes: the file's own position is
// moved there first (nothing else reads through it).
ssize_t ReadFarOut(FileHandle file, unsigned char* bytes, std::size_t count, std::uint64_t at) {
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::lseek(file, static_cast<off_t>(at), SEEK_SET) < 0) {
        errno = EOVERFLOW;
        return -1;
    }
    return ::read(file, bytes, count);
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

int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles,
                 ReachedDirectories& reached, FileHandle& file, const FilesAhead& ahead) {
    const std::vector<std::string> levels = text::PathLevels(path);
    if (text::NamesItsDirectory(path)) {
        // "SOUND/" is the directory SOUND, whatever has that name: a file
        // or a link there is not replaced. Every level is walked as a
        // directory (3 where one is not); one that is there gives 5.
        const int directory = OpenDirectoryBeneath(levels, levels.size());
        if (directory == -1) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
        CloseDirectory(directory);
        return AccessDenied;
    }
    const std::size_t above = levels.empty() ? 0 : levels.size() - 1;
    const char* name = levels.empty() ? "." : levels.back().c_str();
    const int directory = ReachLevels(reached, levels, above);
    if (directory == -1) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
    const int code = CreateAtFinalName(directory, name, runFiles, ahead, file);
    // The levels kept above may be what leaves no descriptor for the file.
    // The second try meets the name as the first left it: free where the
    // first removed it to make the new file in its place.
    if (code == TooManyOpenFiles && LetGoAboveDeepest(reached))
        return CreateAtFinalName(directory, name, runFiles, ahead, file);
    return code;
}

int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles,
                 FileHandle& file) {
    ReachedDirectories none;
    const int code = CreateOutput(path, runFiles, none, file);
    CloseReachedDirectories(none);
    return code;
}

void CloseReachedDirectories(ReachedDirectories& reached) { LetGoFrom(reached, 0); }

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
        const std::uint64_t at = offset + got;
        ssize_t n = at <= LargestPreadOffset()
                        ? ::pread(file, bytes + got, count - got, static_cast<off_t>(at))
                        : ReadFarOut(file, bytes + got, count - got, at);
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
    std::size_t written = 0;
    return WriteAll(file, buffer, count, written);
}

int WriteAll(FileHandle file, const void* buffer, std::size_t count, std::size_t& written) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    written = 0;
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
        written += static_cast<std::size_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int WriteAt(FileHandle file, const void* buffer, std::size_t count, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::pwrite(file, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrorCode(errno, Operation::Write);
        if (n == 0) return ShortWrite;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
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

int MakeDirectory(const std::string& path, ReachedDirectories& reached) {
    const std::vector<std::string> levels = text::PathLevels(path);
    if (levels.empty()) return ErrorCode(EEXIST, Operation::Create);  // the working directory
    // A directory this run has reached exists: asking again would only
    // hear so (a deep tree's names request each level above them again).
    if (SharedLevels(reached, levels, levels.size()) == levels.size())
        return ErrorCode(EEXIST, Operation::Create);
    // The levels above are walked without following a link, so a link in
    // the working directory cannot carry the new directory out of it; one
    // at the last level makes mkdirat fail with EEXIST, and is not kept.
    const int directory = ReachLevels(reached, levels, levels.size() - 1);
    if (directory == -1) return PathErrorCode(errno, Operation::Create, AT_FDCWD, path);
    if (::mkdirat(directory, levels.back().c_str(), 0777) != 0) {
        const int error = errno;
        if (error == EEXIST) (void)KeepLevel(reached, levels.back());
        return ErrorCode(error, Operation::Create);
    }
    // Kept for the requests below it.
    (void)KeepLevel(reached, levels.back());
    return 0;
}

}  // namespace kalderex::host
