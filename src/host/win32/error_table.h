// The one table from Windows error numbers (GetLastError) to the tool's
// error codes (host/error_codes.h).
#pragma once

namespace kalderex::host {

int ErrorCode(unsigned long error);

// The code for the calling thread's last Win32 error.
int LastErrorCode();

}  // namespace kalderex::host
