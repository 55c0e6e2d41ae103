// The process side in the browser and under node, where the same build runs
// on the real file system. There are no signals: nothing can interrupt a run
// (the page stops one by ending its worker), so no flag is kept.
#include "host/process.h"

#include <emscripten.h>
#include <unistd.h>

#include <cstdlib>

#include "host/error_codes.h"

namespace kalderex::host {
namespace {

// A stream backed by a real descriptor of node (the raw file system build):
// node says whether it is a terminal. Any other stream is the page's
// console, which shows glyphs: a terminal. Emscripten's own isatty says yes
// for every standard stream, which would send glyphs into pipes and files.
// clang-format off
EM_JS(int, StreamIsTerminal, (int fd), {
    var stream = FS.getStream(fd);
    if (!stream) return 0;
    if (stream.nfd === undefined) return 1;
    return require('tty').isatty(stream.nfd) ? 1 : 0;
});

// A terminal of node's own; the page's console shows lines, never a line
// redrawn in place.
EM_JS(int, StreamIsNodeTerminal, (int fd), {
    var stream = FS.getStream(fd);
    if (!stream || stream.nfd === undefined) return 0;
    return require('tty').isatty(stream.nfd) ? 1 : 0;
});

// Under node the standard streams are node's own descriptors, opened by no
// path, so fstat on them finds nothing; named by their /dev/fd entry they
// can be identified (standard output's file is refused as an output).
EM_JS(void, NameRealStream, (int fd), {
    var stream = FS.getStream(fd);
    if (stream && stream.nfd !== undefined && !stream.path) stream.path = '/dev/fd/' + stream.nfd;
});
// clang-format on

}  // namespace

std::vector<std::string> Parameters(int count, ArgumentChar** arguments) {
    return std::vector<std::string>(arguments + 1, arguments + count);
}

// Emscripten's file system always holds the three standard streams.
void FillClosedStandardDescriptors() {}

FileHandle StandardOutput() {
    NameRealStream(STDOUT_FILENO);
    return STDOUT_FILENO;
}

FileHandle StandardError() {
    NameRealStream(STDERR_FILENO);
    return STDERR_FILENO;
}

bool IsTerminal(FileHandle file) { return StreamIsTerminal(file) == 1; }

bool TakesProgress(FileHandle file) { return StreamIsNodeTerminal(file) == 1; }

// The page's console and node's terminals take UTF-8 as it is.
int WriteTerminal(FileHandle file, const char* text, std::size_t count) {
    return WriteAll(file, text, count);
}

void InstallSignalHandlers() {}

bool InterruptRaised() { return false; }

void ClearInterrupt() {}

bool EndRequested() { return false; }

// Never called: nothing requests an end.
void EndAsRequested() { std::exit(Interrupted); }

// One thread: output is written where it is produced.
void BlockSignalsInThisThread() {}
void UnblockSignalsInThisThread() {}

// Under node this ends the process with the status; in the page it ends the
// tool's main function and callMain returns the status.
void ExitProcess(int status) { std::exit(status); }

}  // namespace kalderex::host
