#include "host/process.h"

#include <atomic>
#include <cstdlib>

#include "error_table.h"
#include "host/error_codes.h"
#include "win32_text.h"
#include "windows_api.h"

namespace kalderex::host {
namespace {

// The tool's one piece of global state: set by the console control handler,
// which Windows runs on a thread of its own, and read by the console at the
// end of every write.
std::atomic<bool> interruptFlag{false};

BOOL WINAPI OnControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interruptFlag = true;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::vector<std::string> Parameters(int count, ArgumentChar** arguments) {
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i) parameters.push_back(Utf8(arguments[i]));
    return parameters;
}

FileHandle StandardOutput() {
    HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? NoFile : handle;
}

bool IsTerminal(FileHandle file) {
    DWORD mode = 0;
    return ::GetConsoleMode(file, &mode) != 0;
}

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

void InstallInterruptHandler() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

bool InterruptRaised() { return interruptFlag; }

void ClearInterrupt() { interruptFlag = false; }

// Ctrl-C and Ctrl-Break reach the process on a thread of their own, which
// only raises the flag: the writer thread has nothing to keep away.
void BlockSignalsInThisThread() {}

// Nothing is left in stdio buffers (the tool writes through its own), so a
// plain exit suffices.
void ExitProcess(int status) { std::exit(status); }

}  // namespace kalderex::host
