#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/error_codes.h"
#include "host/posix/errno_table.h"

namespace kalderex::host {
namespace {

// Opens without blocking (a FIFO with no peer must not hang the run), then
// makes the descriptor blocking again for the reads and writes that follow.
int OpenNonBlocking(const std::string& path, int flags, Operation operation, FileHandle& file) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorCode(errno, operation);
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        int code = ErrorCode(errno, operation);
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

}  // namespace

int OpenForReading(const std::string& path, FileHandle& file) {
    FileHandle fd = NoFile;
    if (int code = OpenNonBlocking(path, O_RDONLY, Operation::Open, fd)) return code;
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
    if (errno != EEXIST) return ErrorCode(errno, Operation::Create);
    // Whatever is there (a file, a FIFO, a symbolic link, a directory), or a
    // file made again after it went in between, opened as before.
    created = false;
    return OpenNonBlocking(path, O_WRONLY | O_CREAT, Operation::Create, file);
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
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return 0;
}

int Close(FileHandle file) {
    // POSIX leaves the descriptor's state unspecified after EINTR; on Linux
    // it is closed, so the call is never repeated.
    if (::close(file) != 0 && errno != EINTR) return ErrorCode(errno, Operation::Other);
    return 0;
}

int MakeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return ErrorCode(errno, Operation::Create);
    return 0;
}

}  // namespace kalderex::host
