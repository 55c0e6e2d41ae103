// The one table from errno values to the tool's error codes (host/error_codes.h).
#pragma once

namespace kalderex::host {

// What was being done when the error came; it decides ENOENT and EIO.
enum class Operation { Open, Create, Read, Write, Other };

int ErrorCode(int error, Operation operation);

}  // namespace kalderex::host
