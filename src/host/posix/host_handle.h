// The POSIX host's file handle: a file descriptor.
#pragma once

namespace kalderex::host {

using FileHandle = int;
inline constexpr FileHandle NoFile = -1;

}  // namespace kalderex::host
