#include "host/ahead_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/posix/walk.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#endif

namespace kalderex::host {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

#ifndef FS_CASEFOLD_FL
constexpr int FS_CASEFOLD_FL = 0x40000000;
#endif

bool SameFile(const struct stat& info, const FileIdentity& identity) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == identity.Device &&
           static_cast<std::uint64_t>(info.st_ino) == identity.Node;
}

}  // namespace

bool CanMakeFilesAhead() { return true; }

DirectoryAhead OpenDirectoryAhead(const std::vector<std::string>& levels, FileHandle& directory) {
    const int reached = OpenDirectoryBeneath(levels, levels.size());
    if (reached == -1) return DirectoryAhead::Failed;
    // A handle that can be asked for the directory's flags: a descriptor
    // opened for a path only cannot.
    int fd;
    do {
        fd = ::openat(reached, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    CloseDirectory(reached);
    if (fd < 0) return DirectoryAhead::Failed;
    // Names that fold case may meet another entry's name; a file in an
    // append-only directory could not be removed on an early end. A file
    // system that keeps no such flags answers ENOTTY: neither applies.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        if (errno != ENOTTY && errno != EOPNOTSUPP && errno != EINVAL)
            flags = FS_APPEND_FL;
        else
            flags = 0;
    }
    if ((flags & (FS_CASEFOLD_FL | FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
        ::close(fd);
        return DirectoryAhead::Refused;
    }
    directory = fd;
    return DirectoryAhead::Opened;
}

void CloseDirectoryAhead(FileHandle directory) {
    if (directory != NoFile) ::close(directory);
}

MadeAhead CreateFileAhead(FileHandle directory, const std::string& name, FileHandle& file,
                          FileIdentity& identity) {
    int fd;
    do {
        // O_EXCL never follows a link at the name and fails on any name
        // that is taken. Open for reading too: a large entry's parts are
        // written through a shared mapping of the file.
        fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? MadeAhead::Taken : MadeAhead::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Made, but it could not be told apart from another process's
        // file later: removed at once, the entry left to the serial path.
        ::unlinkat(directory, name.c_str(), 0);
        ::close(fd);
        return MadeAhead::Failed;
    }
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    file = fd;
    return MadeAhead::Made;
}

bool NameHoldsFile(const std::vector<std::string>& levels, const std::string& name,
                   ReachedDirectories& reached, const FileIdentity& identity) {
    const int directory = ReachLevels(reached, levels, levels.size());
    if (directory == -1) return false;
    struct stat info {};
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(info, identity);
}

void RemoveFileAhead(FileHandle directory, const std::string& name, const FileIdentity& identity) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(info, identity))
        ::unlinkat(directory, name.c_str(), 0);
}

unsigned char* MapForWriting(FileHandle file, std::uint64_t length) {
    // On tmpfs the room made first is memory zeroed first: the parts
    // written in order took 36 ms for 64 MiB of text there, through a
    // mapping 44 ms (ext4: 25 and 17 ms).
    struct statfs where {};
    if (::fstatfs(file, &where) != 0 || where.f_type == TMPFS_MAGIC) return nullptr;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE,
                       MAP_SHARED, file, 0);
    if (map == MAP_FAILED) return nullptr;
    ::madvise(map, static_cast<std::size_t>(length), MADV_HUGEPAGE);
    return static_cast<unsigned char*>(map);
}

void Unmap(unsigned char* map, std::uint64_t length) {
    if (map != nullptr) ::munmap(map, static_cast<std::size_t>(length));
}

bool ExtendFile(FileHandle file, std::uint64_t from, std::uint64_t to) {
    if (to <= from) return true;
    int result;
    do {
        result = ::fallocate(file, 0, static_cast<off_t>(from), static_cast<off_t>(to - from));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void LetGoOfPages(unsigned char* at, std::uint64_t length) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(at) + length) / page * page;
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

bool CutFile(FileHandle file, std::uint64_t length) {
    int result;
    do {
        result = ::ftruncate(file, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool FreeSpace(std::uint64_t& bytes) {
    struct statvfs info {};
    if (::statvfs(".", &info) != 0) return false;
    bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

#else

bool CanMakeFilesAhead() { return false; }
DirectoryAhead OpenDirectoryAhead(const std::vector<std::string>&, FileHandle&) {
    return DirectoryAhead::Failed;
}
void CloseDirectoryAhead(FileHandle) {}
MadeAhead CreateFileAhead(FileHandle, const std::string&, FileHandle&, FileIdentity&) {
    return MadeAhead::Failed;
}
bool NameHoldsFile(const std::vector<std::string>&, const std::string&, ReachedDirectories&,
                   const FileIdentity&) {
    return false;
}
void RemoveFileAhead(FileHandle, const std::string&, const FileIdentity&) {}
unsigned char* MapForWriting(FileHandle, std::uint64_t) { return nullptr; }
void Unmap(unsigned char*, std::uint64_t) {}
bool ExtendFile(FileHandle, std::uint64_t, std::uint64_t) { return false; }
void LetGoOfPages(unsigned char*, std::uint64_t) {}
bool CutFile(FileHandle, std::uint64_t) { return false; }
bool FreeSpace(std::uint64_t&) { return false; }

#endif

}  // namespace kalderex::host
