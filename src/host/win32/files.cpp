#include "host/files.h"

#include <string_view>
#include <vector>

#include "error_table.h"
#include "host/error_codes.h"
#include "text/path_levels.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// Every file is opened sharing reading, writing and deletion, so that a run
// opening the archive or the log again as an output reaches the identity
// check instead of a sharing violation, and other programs may look on.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    // The volume's serial number and the file's index on it: the same for
    // every name and handle of one file.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsRunFile(const BY_HANDLE_FILE_INFORMATION& info, std::span<const FileIdentity> runFiles) {
    for (const FileIdentity& identity : runFiles) {
        if (identity == IdentityOf(info)) return true;
    }
    return false;
}

// Opens the path; 0, or the Windows error number.
DWORD Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
           HANDLE& handle) {
    handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
}

// The working directory in the \\?\ form ("C:\Games" becomes
// "\\?\C:\Games", "\\server\share" becomes "\\?\UNC\server\share"), so that
// a path below it may pass MAX_PATH (260 characters) and Win32 rewrites
// nothing in it: no trailing dots or spaces stripped, no device names.
std::wstring LongWorkingDirectory() {
    std::wstring directory(MAX_PATH, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    if (length >= directory.size()) {
        directory.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    }
    directory.resize(length < directory.size() ? length : 0);
    if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
    if (directory.starts_with(L"\\\\?\\")) return directory;
    if (directory.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + directory.substr(2);
    return L"\\\\?\\" + directory;
}

std::wstring Below(const std::wstring& base, const std::vector<std::string>& levels,
                   std::size_t count) {
    std::wstring path = base;
    for (std::size_t i = 0; i < count; ++i) path += L"\\" + Wide(levels[i]);
    return path;
}

// The directories above an output or a new directory, each opened without
// following a reparse point (a symbolic link or a junction) and held open
// without delete sharing until the name below them is made, so that no level
// can be renamed or replaced by a link in between.
class Walk {
public:
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (HANDLE level : held_) ::CloseHandle(level);
    }

    // 0, or the code: 3 for a level that is a link, missing or no directory.
    int Through(const std::vector<std::string>& levels, std::size_t count) {
        base_ = LongWorkingDirectory();
        for (std::size_t i = 1; i <= count; ++i) {
            HANDLE level = INVALID_HANDLE_VALUE;
            DWORD error = Open(Below(base_, levels, i), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, level);
            if (error != 0) return error == ERROR_FILE_NOT_FOUND ? PathNotFound : ErrorCode(error);
            held_.push_back(level);
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(level, &info)) return LastErrorCode();
            const DWORD kind = info.dwFileAttributes;
            if ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                (kind & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return PathNotFound;
        }
        return 0;
    }

    std::wstring Path(const std::vector<std::string>& levels) const {
        return Below(base_, levels, levels.size());
    }

private:
    std::wstring base_;
    std::vector<HANDLE> held_;
};

// A new regular file at a name found free or just removed. CREATE_NEW: a
// name taken again in between (a link planted) fails with
// ERROR_FILE_EXISTS, 5, instead of being followed.
int CreateNewFile(const std::wstring& path, FileHandle& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (DWORD failed = Open(path, GENERIC_WRITE, ShareAll, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, handle))
        return ErrorCode(failed);
    file = handle;
    return 0;
}

// Removes what stands at the name (of the attributes given) and makes a new
// regular file in its place: what a link or a file's other names lead to
// stays untouched. A link to a directory (a junction) is removed as a
// directory, which removes the link and nothing it leads to.
int ReplaceName(const std::wstring& path, DWORD kind, FileHandle& file) {
    const bool removed = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryW(path.c_str()) != 0
                             : ::DeleteFileW(path.c_str()) != 0;
    if (!removed && ::GetLastError() != ERROR_FILE_NOT_FOUND) return LastErrorCode();
    return CreateNewFile(path, file);
}

// Opens what stood at the name, a regular file with one name, for writing
// and empties it, judged on what the open returned: another process may
// have put a link or a file with other names there since the look, and
// that is replaced instead of written through.
int OpenInPlace(const std::wstring& path, std::span<const FileIdentity> runFiles,
                FileHandle& file) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (DWORD error = Open(path, GENERIC_WRITE, ShareAll, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, handle))
        return ErrorCode(error);
    BY_HANDLE_FILE_INFORMATION info{};
    int code = ::GetFileInformationByHandle(handle, &info) ? 0 : LastErrorCode();
    if (code == 0 && IsRunFile(info, runFiles)) code = AccessDenied;
    const DWORD kind = info.dwFileAttributes;
    if (code == 0 && ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1)) {
        ::CloseHandle(handle);
        return ReplaceName(path, kind, file);
    }
    if (code == 0) code = TruncateToEmpty(handle);
    if (code != 0) {
        ::CloseHandle(handle);
        return code;
    }
    file = handle;
    return 0;
}

int CreateAtFinalName(const std::wstring& path, std::span<const FileIdentity> runFiles,
                      FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE probe = INVALID_HANDLE_VALUE;
    // Resolved through a link: the archive, the log or standard output's
    // file under another name (another case, a link) is refused before
    // anything changes.
    if (Open(path, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
             probe) == 0) {
        const bool known = ::GetFileInformationByHandle(probe, &info) != 0;
        ::CloseHandle(probe);
        if (known && IsRunFile(info, runFiles)) return AccessDenied;
    }
    DWORD error = Open(path, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, probe);
    if (error == ERROR_FILE_NOT_FOUND) return CreateNewFile(path, file);
    if (error != 0) return ErrorCode(error);
    const bool known = ::GetFileInformationByHandle(probe, &info) != 0;
    ::CloseHandle(probe);
    if (!known) return LastErrorCode();
    const DWORD kind = info.dwFileAttributes;
    const bool link = (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0) return AccessDenied;
    if (!link && info.nNumberOfLinks <= 1) return OpenInPlace(path, runFiles, file);
    // Writing through a link or into a file with other names would change
    // what lies elsewhere: only this name is replaced.
    return ReplaceName(path, kind, file);
}

// Win32 counts bytes in a DWORD.
DWORD Piece(std::size_t count) {
    constexpr std::size_t Largest = 1u << 30;
    return static_cast<DWORD>(count < Largest ? count : Largest);
}

}  // namespace

int OpenForReading(const std::string& path, FileHandle& file) {
    // Opening never blocks: a named pipe without a server fails at once, and
    // a directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (DWORD error =
            Open(Wide(path), GENERIC_READ, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, handle))
        return ErrorCode(error);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        return AccessDenied;
    }
    file = handle;
    return 0;
}

int OpenForWriting(const std::string& path, FileHandle& file, bool& created) {
    // The common case, a name that is free: created new, so it is empty and
    // no other handle refers to it.
    const std::wstring name = Wide(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = Open(name, GENERIC_WRITE, ShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, handle);
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        // Whatever is there, or a file made again after it went in between,
        // opened without truncating it.
        created = false;
        error = Open(name, GENERIC_WRITE, ShareAll, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, handle);
    } else {
        created = true;
    }
    if (error != 0) return ErrorCode(error);
    file = handle;
    return 0;
}

int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles,
                 FileHandle& file) {
    const std::vector<std::string> levels = text::PathLevels(path);
    Walk walk;
    if (text::NamesItsDirectory(path)) {
        // "SOUND/" is the directory SOUND, whatever has that name: a file
        // or a link there is not replaced. Every level is walked as a
        // directory (3 where one is not); one that is there gives 5.
        if (int code = walk.Through(levels, levels.size())) return code;
        return AccessDenied;
    }
    if (int code = walk.Through(levels, levels.empty() ? 0 : levels.size() - 1)) return code;
    return CreateAtFinalName(walk.Path(levels), runFiles, file);
}

// Each output walks its own path: the walk yields a path, not a directory
// handle that a later output could go into, so nothing is kept.
int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles,
                 ReachedDirectories& /*reached*/, FileHandle& file, const FilesAhead& /*ahead*/) {
    return CreateOutput(path, runFiles, file);
}

void CloseReachedDirectories(ReachedDirectories& reached) {
    reached.Levels.clear();
    reached.Directories.clear();
}

int TruncateToEmpty(FileHandle file) {
    // A device (NUL, CON) has no length to cut.
    if (::GetFileType(file) != FILE_TYPE_DISK) return 0;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        return LastErrorCode();
    }
    return 0;
}

int ReadAt(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& got) {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < count) {
        OVERLAPPED at{};
        std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        if (!::ReadFile(file, bytes + got, Piece(count - got), &n, &at)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return ErrorCode(error);
        }
        if (n == 0) break;
        got += n;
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
        DWORD n = 0;
        if (!::WriteFile(file, bytes, Piece(count), &n, nullptr)) return LastErrorCode();
        if (n == 0) return ShortWrite;
        bytes += n;
        written += n;
        count -= n;
    }
    return 0;
}

int WriteAt(FileHandle file, const void* buffer, std::size_t count, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD piece = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes, piece, &written, &at)) return LastErrorCode();
        if (written == 0) return ShortWrite;
        bytes += written;
        offset += written;
        count -= written;
    }
    return 0;
}

int FileSize(FileHandle file, std::int64_t& size) {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file, &length)) return LastErrorCode();
    size = length.QuadPart;
    return 0;
}

int Identify(FileHandle file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return LastErrorCode();
    identity = IdentityOf(info);
    return 0;
}

bool IdentifyRegularFile(FileHandle file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (file == NoFile || ::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity = IdentityOf(info);
    return true;
}

bool IdentifyPath(const std::string& path, FileIdentity& identity) {
    // A device path (\\.\...) names no file that could be the log, and
    // opening a pipe there would take one of its instances.
    if (path.empty() || path.starts_with("\\\\.\\")) return false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (Open(Wide(path), FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
             handle) != 0)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (known) identity = IdentityOf(info);
    return known;
}

int Close(FileHandle file) {
    if (!::CloseHandle(file)) return LastErrorCode();
    return 0;
}

// Each directory walks its own path, as each output does: nothing is kept.
int MakeDirectory(const std::string& path, ReachedDirectories& /*reached*/) {
    const std::vector<std::string> levels = text::PathLevels(path);
    Walk walk;
    if (int code = walk.Through(levels, levels.empty() ? 0 : levels.size() - 1)) return code;
    // A link at the last level is a name that exists: ERROR_ALREADY_EXISTS.
    if (!::CreateDirectoryW(walk.Path(levels).c_str(), nullptr)) return LastErrorCode();
    return 0;
}

}  // namespace kalderex::host
