// The Win32 host's file handle: a HANDLE, spelled as the void pointer it is,
// so that this header needs no <windows.h>. CreateFileW never hands out a
// null handle, so null is the handle of none.
#pragma once

namespace kalderex::host {

using FileHandle = void*;
inline constexpr FileHandle NoFile = nullptr;

}  // namespace kalderex::host
