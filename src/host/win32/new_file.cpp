#include "host/new_file.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "error_table.h"
#include "host/error_codes.h"
#include "text/windows_name.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// The temporary file that the console's control events remove. Windows
// runs the handler on a thread of its own, so a lock keeps it apart from
// the commit and the discard; recursive, since the end on out of memory may
// come while the same thread holds it. The one state that the handler must
// reach.
std::recursive_mutex removing;
std::wstring removeOnEvent;

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            RemoveNewFileNow();
            // Windows has no signal to end by: 255, as kalderex ends.
            ::ExitProcess(Interrupted);
        default: return FALSE;
    }
}

// The start of every temporary name for a target name, and a whole name:
// the start and a suffix of six letters or digits that differs from one
// try to the next.
std::wstring TemporaryPrefix(const std::wstring& name) {
    return L"." + name.substr(0, 200) + L".pack-";
}

constexpr wchar_t SuffixDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t SuffixLength = 6;

std::wstring TemporaryName(const std::wstring& name, unsigned attempt) {
    unsigned long mixed =
        ::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^ (attempt * 2654435761u);
    std::wstring temporary = TemporaryPrefix(name);
    for (std::size_t i = 0; i < SuffixLength; ++i, mixed /= 36)
        temporary += SuffixDigits[mixed % 36];
    return temporary;
}

bool IsTemporaryName(const std::wstring& entry, const std::wstring& prefix) {
    if (entry.size() != prefix.size() + SuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (std::wstring_view(SuffixDigits).find(entry[i]) == std::wstring_view::npos) return false;
    }
    return true;
}

// Removes the temporary file of an earlier run when no process holds it: a
// regular file with no other name that opens with no sharing at all (a run
// that writes it holds it open).
bool RemoveIfLeft(const std::wstring& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    const bool removed =
        ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        info.nNumberOfLinks == 1 &&
        ::SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
    ::CloseHandle(handle);
    return removed;
}

void RemoveLeftovers(const std::wstring& directory, const std::wstring& name,
                     std::vector<std::string>& removed) {
    const std::wstring prefix = TemporaryPrefix(name);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((directory + prefix + L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        if (IsTemporaryName(found.cFileName, prefix)) names.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::wstring& leftover : names) {
        if (RemoveIfLeft(directory + leftover)) removed.push_back(Utf8(directory + leftover));
    }
}

// A device path: \\.\NAME (a pipe, a disk, a port), or a level that Win32
// opens as a device in any folder.
bool IsDevicePath(const std::string& path, const std::string& name) {
    const bool namespaced = path.size() > 4 && (path[0] == '\\' || path[0] == '/') &&
                            (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
                            (path[3] == '\\' || path[3] == '/');
    return namespaced || text::IsWindowsDeviceName(name);
}

std::string NameOf(const std::string& target) {
    const std::size_t slash = target.find_last_of("\\/");
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

void InstallNewFileSignalHandlers() {
    // A process started with Ctrl-C ignored (SetConsoleCtrlHandler(NULL,
    // TRUE), which children inherit) never sees it: it stays ignored.
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

void RemoveNewFileNow() {
    std::lock_guard<std::recursive_mutex> hold(removing);
    // The file was opened with delete sharing: it goes once the process's
    // handle is closed, which the exit does.
    if (!removeOnEvent.empty()) ::DeleteFileW(removeOnEvent.c_str());
}

TargetState ExamineTarget(const std::string& path) {
    TargetState state;
    if (path.empty()) return state;
    if (IsDevicePath(path, NameOf(path))) {
        state.Exists = true;
        state.Leads = TargetKind::Device;
        return state;
    }
    const DWORD kind = ::GetFileAttributesW(Wide(path).c_str());
    if (kind == INVALID_FILE_ATTRIBUTES) return state;
    state.Exists = true;
    state.Leads = (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TargetKind::Folder : TargetKind::File;
    return state;
}

int CreateNewFile(const std::string& target, NewFile& file) {
    file = NewFile{};
    file.Target = target;
    const std::wstring wide = Wide(target);
    const std::size_t slash = wide.find_last_of(L"\\/");
    const std::wstring directory = slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..") return AccessDenied;
    const TargetKind kind = ExamineTarget(target).Leads;
    if (kind != TargetKind::Nothing && kind != TargetKind::File) return AccessDenied;
    RemoveLeftovers(directory, name, file.Leftovers);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temporary = directory + TemporaryName(name, attempt);
        std::lock_guard<std::recursive_mutex> hold(removing);
        // CREATE_NEW: a name that exists, a link included, is never opened.
        // No write sharing: a later run's clean-up cannot open it while it
        // is written.
        HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            removeOnEvent = temporary;
            file.File = handle;
            file.Temporary = Utf8(temporary);
            return 0;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrorCode(error);
    }
    return AccessDenied;
}

int SetFileLength(FileHandle file, std::uint64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        return LastErrorCode();
    return 0;
}

int CopyInto(FileHandle to, std::uint64_t toOffset, FileHandle from, std::uint64_t fromOffset,
             std::uint64_t count) {
    constexpr std::size_t BufferSize = std::size_t{1} << 20;
    std::unique_ptr<char[]> buffer;
    while (count > 0) {
        if (!buffer) buffer.reset(new char[BufferSize]);
        const std::size_t piece = count < BufferSize ? static_cast<std::size_t>(count) : BufferSize;
        std::size_t got = 0;
        if (int code = ReadAt(from, buffer.get(), piece, fromOffset, got)) return code;
        if (got != piece) return ShortRead;
        if (int code = WriteAt(to, buffer.get(), piece, toOffset)) return code;
        fromOffset += piece;
        toOffset += piece;
        count -= piece;
    }
    return 0;
}

int SyncFile(FileHandle file) { return ::FlushFileBuffers(file) ? 0 : LastErrorCode(); }

int CommitNewFile(NewFile& file) {
    if (file.File == NoFile) return AccessDenied;
    std::lock_guard<std::recursive_mutex> hold(removing);
    const std::wstring temporary = Wide(file.Temporary);
    const TargetKind kind = ExamineTarget(file.Target).Leads;
    // The rename replaces what stands at the target, a link included; what
    // a link led to stays. Write-through: the new name is on the disk when
    // the call returns. The file stays open through it (its share mode
    // allows the rename), so no other run's clean-up takes it in between.
    const bool moved = (kind == TargetKind::Nothing || kind == TargetKind::File) &&
                       ::MoveFileExW(temporary.c_str(), Wide(file.Target).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const int code = moved                                                       ? 0
                     : (kind == TargetKind::Nothing || kind == TargetKind::File) ? LastErrorCode()
                                                                                 : AccessDenied;
    ::CloseHandle(file.File);
    file.File = NoFile;
    if (!moved) ::DeleteFileW(temporary.c_str());
    removeOnEvent.clear();
    file.Temporary.clear();
    return code;
}

void DiscardNewFile(NewFile& file) {
    std::lock_guard<std::recursive_mutex> hold(removing);
    if (!file.Temporary.empty()) {
        ::DeleteFileW(Wide(file.Temporary).c_str());
        removeOnEvent.clear();
    }
    file.Temporary.clear();
    // Closed once the name is gone, so no other run takes the file between.
    if (file.File != NoFile) ::CloseHandle(file.File);
    file.File = NoFile;
}

}  // namespace kalderex::host
