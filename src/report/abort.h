// The end of the run on a failure that is not tested where it happens, and
// on a signal.
#pragma once

#include "format/status.h"
#include "report/channels.h"

namespace kalderex {

// Shows the console's pending text, then "Runtime error NNN at LOCATION."
// and a line end on standard output (and on standard error too when the
// console has failed), writes out the current output file's buffer and the
// log's pending text, and ends the process with the code. When a signal
// came first (a keyboard interrupt, a request to end), the run ends as that
// signal asks instead, without the message; one that comes while the
// message is being written ends it so too.
[[noreturn]] void AbortRun(Channels& channels, int code, const char* location);

// Ends the run with the failure's code at its operation, when it is one:
// how the tool acts on a failure that the format code returns.
inline void EndRunOn(Channels& channels, const Status& status) {
    if (status.Failed()) [[unlikely]]
        AbortRun(channels, status.Code, status.Operation);
}

// The stop check the tool hands to the codec: a signal has come. The codec
// then returns, and EndRunOn's AbortRun acts on the signal (ActOnSignals).
StopCheck SignalCheck();

// Ends the run when a signal has come, and returns when none has. After a
// keyboard interrupt: the output file's buffer and the log's pending text
// are written out, the console shows "^C" and a line end, and the process
// ends with 255. After a request to end (SIGTERM, SIGHUP): the same, but
// nothing more goes to the console, and the process ends by that signal.
// Looked at after every console write, every piece of stored data copied
// (whole 20480-byte blocks, about 1 MiB at most) and every chunk decoded.
void ActOnSignals(Channels& channels);

// Writes out what the run still holds (the current output file's buffer,
// then the log's pending text) and closes the log, ignoring failures: the
// last act of a run that ends through an abort or a signal.
void SaveWhatWasWritten(Channels& channels);

// Ends the process with the status, through the channels' seam.
[[noreturn]] void EndProcess(Channels& channels, int status);

}  // namespace kalderex
