#include "host/process.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace kalderex::host {
namespace {

// The tool's one piece of global state: set by the signal handler, read by
// the console at the end of every write.
volatile std::sig_atomic_t interruptFlag = 0;

extern "C" void OnInterrupt(int) { interruptFlag = 1; }

}  // namespace

std::vector<std::string> Parameters(int count, ArgumentChar** arguments) {
    return std::vector<std::string>(arguments + 1, arguments + count);
}

FileHandle StandardOutput() { return STDOUT_FILENO; }

bool IsTerminal(FileHandle file) { return ::isatty(file) == 1; }

int WriteTerminal(FileHandle file, const char* text, std::size_t count) {
    return WriteAll(file, text, count);
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRaised() { return interruptFlag != 0; }

void ClearInterrupt() { interruptFlag = 0; }

void BlockSignalsInThisThread() {
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
}

// Nothing is left in stdio buffers (the tool writes through its own), so a
// plain exit suffices.
void ExitProcess(int status) { std::exit(status); }

}  // namespace kalderex::host
