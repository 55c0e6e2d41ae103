// The process-level services: the command line, the standard output,
// terminals, the keyboard interrupt and the exit. Each host implements them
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

FileHandle StandardOutput();
bool IsTerminal(FileHandle file);

// Writes host text (UTF-8) to a terminal, looping like WriteAll: on POSIX
// the bytes themselves, on a Windows console the characters as UTF-16.
int WriteTerminal(FileHandle file, const char* text, std::size_t count);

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
