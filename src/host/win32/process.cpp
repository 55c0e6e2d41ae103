#include "host/process.h"

#include <atomic>
#include <cstdlib>

#include "error_table.h"
#include "host/error_codes.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// The tool's only global state: set by the console control handler, which
// Windows runs on a thread of its own, and read by the run after every
// console write, piece of stored data and chunk.
std::atomic<bool> interruptFlag{false};
std::atomic<bool> endFlag{false};  // the console is closing, or the session ends

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: interruptFlag = true; return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process once this handler returns, so it
            // waits while the run saves what it has written and exits; if
            // the run never gets there, Windows ends it after its timeout.
            endFlag = true;
            ::Sleep(INFINITE);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

std::vector<std::string> Parameters(int count, ArgumentChar** arguments) {
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i) parameters.push_back(Utf8(arguments[i]));
    return parameters;
}

// A file the run opens never takes the place of a standard handle on
// Windows: a closed one stays closed, and writes to it fail.
void FillClosedStandardDescriptors() {}

FileHandle StandardOutput() {
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? NoFile : handle;
}

FileHandle StandardError() {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? NoFile : handle;
}

bool IsTerminal(FileHandle file) {
    DWORD mode = 0;
    return ::GetConsoleMode(file, &mode) != 0;
}

bool TakesProgress(FileHandle file) { return IsTerminal(file); }

int WriteTerminal(FileHandle file, const char* text, std::size_t count) {
    // A console shows UTF-16 whatever its code page, so every glyph of the
    // text reaches the screen.
    std::wstring wide = Wide(std::string_view(text, count));
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(left < 16384 ? left : 16384);
        if (!::WriteConsoleW(file, next, piece, &written, nullptr)) return LastErrorCode();
        if (written == 0) return ShortWrite;
        next += written;
        left -= written;
    }
    return 0;
}

void InstallSignalHandlers() {
    // No SIGPIPE or SIGXFSZ to tame: a write to a closed pipe fails with
    // ERROR_NO_DATA, a full disk with ERROR_DISK_FULL.
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRaised() { return interruptFlag; }

void ClearInterrupt() { interruptFlag = false; }

bool EndRequested() { return endFlag; }

// Windows has no signal to raise again: the caller sees 255.
void EndAsRequested() { std::exit(Interrupted); }

// Windows runs the control handler on a thread of its own and has no signals
// that could interrupt the writer's calls: nothing to keep away.
void BlockSignalsInThisThread() {}
void UnblockSignalsInThisThread() {}

// Nothing is left in stdio buffers (the tool writes through its own), so a
// plain exit suffices.
void ExitProcess(int status) { std::exit(status); }

}  // namespace kalderex::host
