// The tool's error codes: the exit status of a run that ends through an
// abort, the same numbers on every host. The host's own failures are mapped
// onto the DOS numbers below by the host's table; the others are the tool's.
#pragma once

// ShortRead, NoNodeMemory and Interrupted: the format code's own.
#include "format/error_codes.h"

namespace kalderex {

inline constexpr int OtherFailure = 1;  // any failure without a number of its own
inline constexpr int FileNotFound = 2;  // opening a file that does not exist
inline constexpr int PathNotFound = 3;  // a directory of the path is missing or not one
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;  // also a path that would leave the tree
inline constexpr int InvalidHandle = 6;
inline constexpr int NotEnoughMemory = 8;  // from a file operation
inline constexpr int ShortWrite = 101;     // the disk is full
inline constexpr int WriteProtected = 150;
inline constexpr int WriteFault = 160;      // a device failure on a write
inline constexpr int ReadFault = 161;       // a device failure on a read
inline constexpr int GeneralFailure = 162;  // a device failure otherwise

}  // namespace kalderex
