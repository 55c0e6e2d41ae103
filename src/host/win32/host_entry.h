// The Win32 host's entry point: wmain, which the C runtime hands the wide
// command line (the build links with -municode), one argument one parameter.
#pragma once

namespace kalderex::host {

using ArgumentChar = wchar_t;

}  // namespace kalderex::host

#define KALDEREX_ENTRY_POINT wmain
