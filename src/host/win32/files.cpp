#include "host/files.h"

#include "error_table.h"
#include "host/error_codes.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// Every file is opened sharing reading, writing and deletion, so that a run
// opening the archive or the log again as an output reaches the identity
// check instead of a sharing violation, and other programs may look on.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the path; 0, or the Windows error number.
DWORD Open(const std::string& path, DWORD access, DWORD disposition, FileHandle& file) {
    std::wstring name = Wide(path);
    HANDLE handle = ::CreateFileW(name.c_str(), access, ShareAll, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    file = handle;
    return 0;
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
    FileHandle handle = NoFile;
    if (DWORD error = Open(path, GENERIC_READ, OPEN_EXISTING, handle)) return ErrorCode(error);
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
    DWORD error = Open(path, GENERIC_WRITE, CREATE_NEW, file);
    if (error == 0) {
        created = true;
        return 0;
    }
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrorCode(error);
    // Whatever is there, or a file made again after it went in between,
    // opened without truncating it.
    created = false;
    error = Open(path, GENERIC_WRITE, OPEN_ALWAYS, file);
    return error == 0 ? 0 : ErrorCode(error);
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
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        DWORD n = 0;
        if (!::WriteFile(file, bytes, Piece(count), &n, nullptr)) return LastErrorCode();
        if (n == 0) return ShortWrite;
        bytes += n;
        count -= n;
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
    // The volume's serial number and the file's index on it: what NTFS
    // keeps the same for every name and handle of one file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return LastErrorCode();
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return 0;
}

int Close(FileHandle file) {
    if (!::CloseHandle(file)) return LastErrorCode();
    return 0;
}

int MakeDirectory(const std::string& path) {
    if (!::CreateDirectoryW(Wide(path).c_str(), nullptr)) return LastErrorCode();
    return 0;
}

}  // namespace kalderex::host
