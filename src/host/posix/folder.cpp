/*
 * Opens a folder, lists one level of it at a time, and opens or identifies what lies below it.
 * OpenFolder comes first: the descriptor it stores in Folder is the starting point that
 * ListFolder, OpenInFolder and LinkedFile hand to OpenBelow with a relative path, and CloseFolder
 * ends its use. Files are told apart by device and inode rather than by name, so the identities
 * given out can be compared across different paths. System call failures in the functions that
 * return int become the tool's error codes through ErrorCode.
 */
#include "host/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/error_codes.h"
#include "host/posix/errno_table.h"
#include "host/posix/folder_walk.h"

namespace kalderex::host {
namespace {

// Link can only come from a stat that did not follow links, as ListFolder's does; a following stat
// would report the target's kind.
ItemKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return ItemKind::File;
    if (S_ISDIR(mode)) return ItemKind::Directory;
    if (S_ISLNK(mode)) return ItemKind::Link;
    return ItemKind::Other;
}

// Inode 0 marks a failed fstat. DirectoryIsInside tests for it before comparing, so two failed
// looks never count as the same directory.
struct stat Identity(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) info.st_ino = 0;
    return info;
}

// Both fields are needed, since inode numbers repeat from one file system to another.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The directory of a path's last level, as text.
std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result is never empty.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

// The path is its own key: names that differ only in case stay different.
std::string NameKey(const std::string& path) { return path; }

std::string ShownSeparators(const std::string& relative) { return relative; }

std::string SlashSeparators(const std::string& path) { return path; }

int OpenFolder(const std::string& path, Folder& folder) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ErrorCode(errno, Operation::Open);
    folder.Directory = fd;
    folder.Path = path;
    return 0;
}

// Resetting the handle makes a second call harmless; Path keeps its text.
void CloseFolder(Folder& folder) {
    if (folder.Directory != NoFile) ::close(folder.Directory);
    folder.Directory = NoFile;
}

// On failure items may hold the entries gathered before the error, so the list is complete only
// when 0 is returned. The order is whatever readdir gives; nothing is sorted here.
int ListFolder(const Folder& folder, const std::string& relative, std::vector<FolderItem>& items,
               FileIdentity& identity) {
    items.clear();
    // A descriptor of its own: closedir closes what fdopendir was given.
    const int fd = OpenBelow(folder.Directory, relative, O_RDONLY | O_DIRECTORY, false);
    if (fd < 0) return ErrorCode(errno, Operation::Open);
    struct stat self {};
    if (::fstat(fd, &self) != 0) {
        const int code = ErrorCode(errno, Operation::Open);
        ::close(fd);
        return code;
    }
    identity = IdentityOf(self);
    // From a successful fdopendir on, the stream owns fd: closedir closes it, and fd stays usable
    // for fstatat until then.
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        const int code = ErrorCode(errno, Operation::Open);
        ::close(fd);
        return code;
    }
    int code = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // without this reset an older errno would be taken for a read failure.
        errno = 0;
        const dirent* item = ::readdir(directory);
        if (item == nullptr) {
            if (errno != 0) code = ErrorCode(errno, Operation::Read);
            break;
        }
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // What stands at the name itself: a link is a link, not its target.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed since it was listed
            code = ErrorCode(errno, Operation::Other);
            break;
        }
        const bool regular = S_ISREG(info.st_mode);
        // Anything but a regular file gets a default identity and size 0.
        items.push_back({name, KindOf(info.st_mode), regular ? IdentityOf(info) : FileIdentity{},
                         regular ? static_cast<std::uint64_t>(info.st_size) : 0});
    }
    ::closedir(directory);
    return code;
}

int OpenInFolder(const Folder& folder, const std::string& relative, bool followLink,
                 FileHandle& file) {
    // Without blocking: a FIFO put at the name meanwhile must not hang the
    // run, and without becoming a terminal's controlling process.
    const int fd =
        OpenBelow(folder.Directory, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, followLink);
    if (fd < 0) return ErrorCode(errno, Operation::Open);
    struct stat info {};
    // Judged on what was opened: only a regular file is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return AccessDenied;
    }
    // O_NONBLOCK was wanted only for the open; the reads that follow expect a blocking descriptor.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int code = ErrorCode(errno, Operation::Open);
        ::close(fd);
        return code;
    }
    file = fd;
    return 0;
}

// For "a/b/c" the directory "a/b" is opened without following links, then "c" is looked up with
// links followed. identity is written only when the result is true.
bool LinkedFile(const Folder& folder, const std::string& relative, FileIdentity& identity) {
    const std::size_t slash = relative.rfind('/');
    const std::string above = slash == std::string::npos ? "" : relative.substr(0, slash);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const int directory = OpenBelow(folder.Directory, above, O_RDONLY | O_DIRECTORY, false);
    if (directory < 0) return false;
    struct stat info {};
    // A look at what the link leads to, links followed: no file is opened.
    const bool regular = ::fstatat(directory, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
    ::close(directory);
    if (regular) identity = IdentityOf(info);
    return regular;
}

bool IdentifyDirectoryOf(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(DirectoryPart(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    identity = IdentityOf(info);
    return true;
}

// Climbing by descriptor compares real directories, so links or ".." in the path's text cannot
// mislead it. The folder itself counts as inside. A directory that cannot be opened or examined on
// the way up ends the climb with false.
bool DirectoryIsInside(const Folder& folder, const std::string& path) {
    const std::string directory = DirectoryPart(path);
    const struct stat inside = Identity(folder.Directory);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From the directory up through "..", level by level, to the root (the
    // one directory that is its own parent).
    while (fd >= 0) {
        const struct stat here = Identity(fd);
        if (here.st_ino == 0) break;
        if (SameFile(here, inside)) {
            ::close(fd);
            return true;
        }
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        // At the root ".." leads back to the same directory, which would loop forever; fd is still
        // open here and is closed after the loop.
        if (fd >= 0 && SameFile(Identity(fd), here)) break;
    }
    if (fd >= 0) ::close(fd);
    return false;
}

}  // namespace kalderex::host
