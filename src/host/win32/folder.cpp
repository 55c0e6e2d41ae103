#include "host/folder.h"

#include <algorithm>

#include "error_table.h"
#include "host/error_codes.h"
#include "text/path_levels.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// Other programs can go on reading, writing, renaming or deleting what is open here.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path that a handle's file has after every link is resolved, in the
// \\?\ form, or empty.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED);
    // On success the length leaves out the closing null, so it is below the buffer's size.
    // Otherwise it is the room needed: a path of 300 characters does not fit in 260 and is asked
    // for again. A failed call gives 0.
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED);
    }
    // A path that outgrew even the second buffer ends up empty, like a failed call. Closing
    // backslashes then go, so that a drive's root ends in its colon and Below can add its own
    // separator.
    path.resize(length < path.size() ? length : 0);
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

std::wstring Upper(std::wstring text) {
    if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Whether inner is outer or lies below it; Windows ignores case.
bool WithinPath(const std::wstring& outer, const std::wstring& inner) {
    // An empty path is one that could not be resolved, and counts as outside.
    if (outer.empty() || inner.empty()) return false;
    const std::wstring a = Upper(outer);
    const std::wstring b = Upper(inner);
    // With C:\data as outer, C:\DATA\x is inside, but C:\database is not: the character after the
    // shared part is B, not a backslash.
    return b == a ||
           (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == L'\\');
}

// CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. With no other flags, a link
// at the end of the path is followed.
HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::wstring Below(const Folder& folder, const std::vector<std::string>& levels,
                   std::size_t count) {
    std::wstring path = Wide(folder.Path);
    for (std::size_t i = 0; i < count; ++i) path += L"\\" + Wide(levels[i]);
    return path;
}

// 0 when each of the first count levels is a directory and no reparse point
// (a symbolic link or a junction); otherwise 3.
int CheckLevels(const Folder& folder, const std::vector<std::string>& levels, std::size_t count) {
    // For levels a and b this asks about folder\a, then folder\a\b. Windows follows links in the
    // middle of a path, so asking about the longest path alone would miss a link at a.
    for (std::size_t i = 1; i <= count; ++i) {
        const DWORD kind = ::GetFileAttributesW(Below(folder, levels, i).c_str());
        if (kind == INVALID_FILE_ATTRIBUTES || (kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            (kind & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return PathNotFound;
    }
    return 0;
}

}  // namespace

// Paths that differ only in case get the same key.
std::string NameKey(const std::string& path) { return Utf8(Upper(Wide(path))); }

std::string ShownSeparators(const std::string& relative) {
    std::string shown = relative;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

std::string SlashSeparators(const std::string& path) {
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

// On success the Folder owns the handle until CloseFolder; on failure it is left unchanged. A
// Folder that is already open must be closed first, as its handle is overwritten.
int OpenFolder(const std::string& path, Folder& folder) {
    HANDLE handle = OpenPath(Wide(path), FILE_READ_ATTRIBUTES, 0);
    if (handle == INVALID_HANDLE_VALUE) return LastErrorCode();
    BY_HANDLE_FILE_INFORMATION info{};
    const std::wstring final = FinalPath(handle);
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || final.empty()) {
        ::CloseHandle(handle);
        return PathNotFound;
    }
    // Names below the folder are looked up from its resolved path, so that
    // a link among the levels of path itself is not met again.
    folder.Directory = handle;
    folder.Path = Utf8(final);
    return 0;
}

void CloseFolder(Folder& folder) {
    // A second call does nothing, because the first leaves NoFile behind.
    if (folder.Directory != NoFile) ::CloseHandle(folder.Directory);
    folder.Directory = NoFile;
}

int ListFolder(const Folder& folder, const std::string& relative, std::vector<FolderItem>& items,
               FileIdentity& identity) {
    items.clear();
    const std::vector<std::string> levels = text::PathLevels(relative);
    if (int code = CheckLevels(folder, levels, levels.size())) return code;
    if (!IdentifyPath(Utf8(Below(folder, levels, levels.size())), identity)) return PathNotFound;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((Below(folder, levels, levels.size()) + L"\\*").c_str(),
                                       FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return LastErrorCode();
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD kind = found.dwFileAttributes;
        FolderItem item;
        item.Name = Utf8(name);
        item.Kind = ItemKind::File;
        if ((kind & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            item.Kind = ItemKind::Link;
        } else if ((kind & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            item.Kind = ItemKind::Directory;
        } else {
            item.Size = static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
        }
        items.push_back(item);
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : ErrorCode(error);
}

int OpenInFolder(const Folder& folder, const std::string& relative, bool followLink,
                 FileHandle& file) {
    const std::vector<std::string> levels = text::PathLevels(relative);
    if (levels.empty()) return AccessDenied;
    // The last level is left out, because it is to be a file; its kind is checked on the open
    // handle below.
    if (int code = CheckLevels(folder, levels, levels.size() - 1)) return code;
    // Without following a link, unless the last level may be one; then
    // what the open reached is judged by its resolved path.
    HANDLE handle = ::CreateFileW(
        Below(folder, levels, levels.size()).c_str(), GENERIC_READ, ShareAll, nullptr,
        OPEN_EXISTING, followLink ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrorCode();
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked of the handle, so the answer is about the very file that was opened. A link opened
    // without following still shows its reparse bit and is refused, as are pipes and devices.
    const bool regular =
        ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular || (followLink && !WithinPath(Wide(folder.Path), FinalPath(handle)))) {
        ::CloseHandle(handle);
        return AccessDenied;
    }
    // The caller now owns the handle; file is not touched on any failure.
    file = handle;
    return 0;
}

// OpenInFolder follows a link to wherever it leads and judges the file by
// its resolved path: a link that leaves the folder and comes back is
// followed there already.
bool LinkedFile(const Folder&, const std::string&, FileIdentity&) { return false; }

namespace {

// The directory of the path's last level, as a full path ending in a
// separator; empty when there is none.
std::wstring DirectoryPart(const std::string& path) {
    const std::wstring wide = Wide(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length =
            ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    const std::size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash + 1);
}

}  // namespace

bool IdentifyDirectoryOf(const std::string& path, FileIdentity& identity) {
    const std::wstring directory = DirectoryPart(path);
    return !directory.empty() && IdentifyPath(Utf8(directory), identity);
}

bool DirectoryIsInside(const Folder& folder, const std::string& path) {
    const std::wstring directory = DirectoryPart(path);
    if (directory.empty()) return false;
    HANDLE handle = OpenPath(directory, FILE_READ_ATTRIBUTES, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Every link of the directory's path resolved, as the folder's was.
    const bool inside = WithinPath(Wide(folder.Path), FinalPath(handle));
    ::CloseHandle(handle);
    return inside;
}

}  // namespace kalderex::host
