#include "host/new_file.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "error_table.h"
#include "host/error_codes.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// The temporary file that the console's control events remove. Windows
// runs the handler on a thread of its own, so a lock keeps it apart from
// the commit and the discard; the one state that the handler must reach.
std::mutex removing;
std::wstring removeOnEvent;

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            std::lock_guard<std::mutex> hold(removing);
            // The file was opened with delete sharing: it goes once the
            // process's handle is closed, which the exit does.
            if (!removeOnEvent.empty()) ::DeleteFileW(removeOnEvent.c_str());
            // Windows has no signal to end by: 255, as kalderex ends.
            ::ExitProcess(Interrupted);
        }
        default: return FALSE;
    }
}

std::wstring TemporaryName(const std::wstring& name, unsigned attempt) {
    unsigned long mixed =
        ::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^ (attempt * 2654435761u);
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i, mixed /= 36) suffix += digits[mixed % 36];
    return L"." + name.substr(0, 200) + L".pack-" + suffix;
}

}  // namespace

void InstallNewFileSignalHandlers() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

int CreateNewFile(const std::string& target, NewFile& file) {
    file = NewFile{};
    file.Target = target;
    const std::wstring wide = Wide(target);
    const std::size_t slash = wide.find_last_of(L"\\/");
    const std::wstring directory = slash == std::wstring::npos ? L"" : wide.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? wide : wide.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..") return AccessDenied;
    const DWORD kind = ::GetFileAttributesW(wide.c_str());
    if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return AccessDenied;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temporary = directory + TemporaryName(name, attempt);
        std::lock_guard<std::mutex> hold(removing);
        // CREATE_NEW: a name that exists, a link included, is never opened.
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

int SyncFile(FileHandle file) { return ::FlushFileBuffers(file) ? 0 : LastErrorCode(); }

int CommitNewFile(NewFile& file) {
    if (file.File == NoFile) return AccessDenied;
    std::lock_guard<std::mutex> hold(removing);
    ::CloseHandle(file.File);
    file.File = NoFile;
    const std::wstring temporary = Wide(file.Temporary);
    // The rename replaces what stands at the target, a link included; what
    // a link led to stays. Write-through: the new name is on the disk when
    // the call returns.
    if (!::MoveFileExW(temporary.c_str(), Wide(file.Target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int code = LastErrorCode();
        ::DeleteFileW(temporary.c_str());
        removeOnEvent.clear();
        file.Temporary.clear();
        return code;
    }
    removeOnEvent.clear();
    file.Temporary.clear();
    return 0;
}

void DiscardNewFile(NewFile& file) {
    std::lock_guard<std::mutex> hold(removing);
    if (file.File != NoFile) ::CloseHandle(file.File);
    file.File = NoFile;
    if (!file.Temporary.empty()) {
        ::DeleteFileW(Wide(file.Temporary).c_str());
        removeOnEvent.clear();
    }
    file.Temporary.clear();
}

}  // namespace kalderex::host
