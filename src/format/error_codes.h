// The error codes the format code gives itself; the others come from the
// byte source or sink that failed (on the tool's hosts, the DOS numbers of
// host/error_codes.h).
#pragma once

namespace kalderex {

inline constexpr int ShortRead = 100;         // the archive ended early
inline constexpr int RecordOutOfPlace = 201;  // the tables' writer got a record the layout
                                              // has no room for there (as a range check)
inline constexpr int NoNodeMemory = 203;      // no memory for a directory-list node
inline constexpr int Interrupted = 255;       // the caller's stop check said stop

}  // namespace kalderex
