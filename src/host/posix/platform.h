// Where the systems that run this folder's file code differ: Linux and
// macOS (posix/platform.cpp), and Emscripten, in the page and under node
// (web/platform.cpp). Each corrects its system's answers here, so the tool
// gives the same codes and reads the same bytes on every host.
#pragma once

#include <cstdint>
#include <string>

#include "host/posix/errno_table.h"

namespace kalderex::host {

// The tool's error code (host/error_codes.h) of a call that failed on a
// path (open, mkdir), the path taken from the directory (AT_FDCWD: the
// working directory).
int PathErrorCode(int error, Operation operation, int directory, const std::string& path);

// The largest file position that pread takes faithfully; a read from past it
// moves the file's position there and reads.
std::uint64_t LargestPreadOffset();

}  // namespace kalderex::host
