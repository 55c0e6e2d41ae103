// The process-level services: the standard output, terminals, the keyboard
// interrupt and the exit. The POSIX implementation is in posix/process.cpp.
#pragma once

#include "host/files.h"

namespace kalderex::host {

FileHandle StandardOutput();
bool IsTerminal(FileHandle file);

// Installs the keyboard-interrupt handler: it only raises a flag, which the
// console acts on at the end of its next write. Also makes a closed pipe on
// standard output an ordinary write failure instead of a silent death.
void InstallInterruptHandler();
bool InterruptRaised();
void ClearInterrupt();

// Keeps the signals that the tool handles away from the calling thread (the
// output writer), so that they reach the main thread, which acts on them,
// and never interrupt the writer's system calls.
void BlockSignalsInThisThread();

[[noreturn]] void ExitProcess(int status);

}  // namespace kalderex::host
