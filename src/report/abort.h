// The end of the run on a failure that is not tested where it happens.
#pragma once

#include "report/channels.h"

namespace kalderex {

// Shows the console's pending text, then "Runtime error NNN at LOCATION."
// and a line end on standard output, writes out the log's pending text and
// the current output file's buffer, and ends the process with the code.
[[noreturn]] void AbortRun(Channels& channels, int code, const char* location);

// Writes out what the run still holds (the log's pending text, the current
// output file's buffer) and closes the log, ignoring failures: the last act
// of a run that ends through an abort or an interrupt.
void SaveWhatWasWritten(Channels& channels);

// Ends the process with the status, through the channels' seam.
[[noreturn]] void EndProcess(Channels& channels, int status);

}  // namespace kalderex
