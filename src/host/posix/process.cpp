#include "host/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace kalderex::host {
namespace {

// The tool's only global state: set by the signal handlers, read by the run
// after every console write, piece of stored data and chunk.
volatile std::sig_atomic_t interruptFlag = 0;
volatile std::sig_atomic_t endSignal = 0;  // SIGTERM or SIGHUP, once one came

extern "C" void OnInterrupt(int) { interruptFlag = 1; }

extern "C" void OnEndRequest(int signal) {
    if (endSignal != 0) {
        // A second request while the first is acted on ends the process
        // now: the signal stays blocked until the handler returns, then
        // its default action kills.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    endSignal = signal;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction before {};
    // A signal ignored when the process started (nohup, a background job)
    // stays ignored: the caller asked for that.
    if (::sigaction(signal, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
        before.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a full pipe returns EINTR, so the
    // run can give it up and end as the signal asks.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

std::vector<std::string> Parameters(int count, ArgumentChar** arguments) {
    return std::vector<std::string>(arguments + 1, arguments + count);
}

void FillClosedStandardDescriptors() {
    // A run started with standard error closed would otherwise open its log
    // as descriptor 2, and an abort message meant for standard error would
    // land in the middle of the log. Taken in order, each open gets the
    // lowest free number: the closed one.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

FileHandle StandardOutput() { return STDOUT_FILENO; }

FileHandle StandardError() { return STDERR_FILENO; }

bool IsTerminal(FileHandle file) { return ::isatty(file) == 1; }

bool TakesProgress(FileHandle file) { return IsTerminal(file); }

int WriteTerminal(FileHandle file, const char* text, std::size_t count) {
    return WriteAll(file, text, count);
}

void InstallSignalHandlers() {
    Handle(SIGINT, OnInterrupt);
    Handle(SIGTERM, OnEndRequest);
    Handle(SIGHUP, OnEndRequest);
    // A closed pipe and a file-size limit become write failures (EPIPE,
    // EFBIG) that end the run with its message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRaised() { return interruptFlag != 0; }

void ClearInterrupt() { interruptFlag = 0; }

bool EndRequested() { return endSignal != 0; }

void EndAsRequested() {
    const int signal = endSignal;
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    // Not reached: the default action of SIGTERM and SIGHUP ends the process.
    std::_Exit(128 + signal);
}

namespace {

void ChangeHandledSignals(int how) {
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    ::pthread_sigmask(how, &handled, nullptr);
}

}  // namespace

void BlockSignalsInThisThread() { ChangeHandledSignals(SIG_BLOCK); }
void UnblockSignalsInThisThread() { ChangeHandledSignals(SIG_UNBLOCK); }

// Nothing is left in stdio buffers (the tool writes through its own), so a
// plain exit suffices.
void ExitProcess(int status) { std::exit(status); }

}  // namespace kalderex::host
