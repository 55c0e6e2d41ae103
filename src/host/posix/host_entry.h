// The POSIX host's entry point: main, with the arguments as the bytes the
// shell split them into.
#pragma once

namespace kalderex::host {

using ArgumentChar = char;

}  // namespace kalderex::host

#define KALDEREX_ENTRY_POINT main
