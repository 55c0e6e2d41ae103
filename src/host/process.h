// The process-level services: the command line, the standard output,
// terminals, signals and the exit. Each host implements them
// in its own folder (posix/process.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/files.h"
// ArgumentChar, the character type of the host's command line, and
// KALDEREX_ENTRY_POINT, the name of the program's entry function (main, or
// wmain on Windows), which takes (int, ArgumentChar**).
#include "host_entry.h"

namespace kalderex::host {

// The arguments after the program's name, one parameter each, as host text
// (UTF-8 on Windows; the bytes as given on POSIX).
std::vector<std::string> Parameters(int count, ArgumentChar** arguments);

// Opens the null device onto each of the standard descriptors that is
// closed, so that no file of the run takes its number and receives what is
// meant for that stream: read-only on standard input and output (a write to
// a closed standard output still fails, with 6), write-only on standard
// error. The first call of the run. A host whose handles are not numbered
// that way does nothing.
void FillClosedStandardDescriptors();

FileHandle StandardOutput();
// Where the abort message also goes when the console itself has failed.
FileHandle StandardError();
bool IsTerminal(FileHandle file);
// Whether the stream is a terminal that a person watches, which takes a
// line of progress redrawn in place: a terminal or a console, not the
// page's console (which IsTerminal calls a terminal for its glyphs).
bool TakesProgress(FileHandle file);

// Writes host text (UTF-8) to a terminal, looping like WriteAll: on POSIX
// the bytes themselves, on a Windows console the characters as UTF-16.
int WriteTerminal(FileHandle file, const char* text, std::size_t count);

// Installs the signal handlers. The keyboard interrupt (SIGINT; Ctrl-C and
// Ctrl-Break on Windows) and a request to end the process (SIGTERM and
// SIGHUP; the console's close, logoff and shutdown events on Windows) only
// raise a flag each; the run looks at the flags after every console write,
// every piece of stored data copied and every chunk decoded. A second request to end while
// the first is acted on ends the process at once. Also makes a closed pipe
// on standard output and a file-size limit ordinary write failures (on
// POSIX SIGPIPE and SIGXFSZ are ignored: the write fails with EPIPE, EFBIG).
// A signal that is ignored when the process starts (nohup, a background
// job) stays ignored.
void InstallSignalHandlers();
bool InterruptRaised();
void ClearInterrupt();
bool EndRequested();

// Ends the process the way the request to end asks: on POSIX the signal's
// default action is restored and the signal raised again, so the caller
// sees the process end by that signal; a host without signals exits with
// 255. Called only when EndRequested() is true.
[[noreturn]] void EndAsRequested();

// Keeps the signals that the tool handles away from the calling thread (the
// output writer), so that they reach the main thread, which acts on them,
// and never interrupt the writer's system calls.
void BlockSignalsInThisThread();
// Lets them reach the calling thread again. A thread started between the
// two starts with them kept away, so none can reach it before it runs:
// the one that starts threads blocks, starts them, then unblocks.
void UnblockSignalsInThisThread();

[[noreturn]] void ExitProcess(int status);

}  // namespace kalderex::host
