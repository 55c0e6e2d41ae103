// The exit statuses that doc/exit-status.md and the manual page promise for
// the operating system's failures: the DOS numbers, the same on every host.
// Most of them cannot be provoked in a test run (a read-only file system,
// a device fault, a full quota), so the host's table is checked whole.
#include <gtest/gtest.h>

#include <vector>

#if defined(_WIN32)
#include "host/win32/error_table.h"
#include "host/win32/windows_api.h"
#else
#include <cerrno>

#include "host/posix/errno_table.h"
#endif

namespace kalderex::host {
namespace {

#if defined(_WIN32)

TEST(ErrorCodes, WindowsErrorsMapToTheDosNumbers) {
    struct Case {
        unsigned long Error;
        int Code;
    };
    for (const Case& c : std::vector<Case>{
             {ERROR_FILE_NOT_FOUND, 2},
             {ERROR_PATH_NOT_FOUND, 3},
             {ERROR_TOO_MANY_OPEN_FILES, 4},
             {ERROR_ACCESS_DENIED, 5},
             {ERROR_INVALID_HANDLE, 6},
             {ERROR_NOT_ENOUGH_MEMORY, 8},
             {ERROR_OUTOFMEMORY, 8},
             {ERROR_HANDLE_DISK_FULL, 101},
             {ERROR_DISK_FULL, 101},
             {ERROR_WRITE_PROTECT, 150},
             {ERROR_SHARING_VIOLATION, 5},
             {ERROR_LOCK_VIOLATION, 5},
             {ERROR_FILE_EXISTS, 5},
             {ERROR_ALREADY_EXISTS, 5},
             {ERROR_INVALID_NAME, 3},
             {ERROR_FILENAME_EXCED_RANGE, 3},
             {ERROR_DIRECTORY, 3},
             {ERROR_READ_FAULT, 161},
             {ERROR_CRC, 161},
             {ERROR_WRITE_FAULT, 160},
             {ERROR_GEN_FAILURE, 162},
             {ERROR_NO_DATA, 1},
         }) {
        EXPECT_EQ(ErrorCode(c.Error), c.Code) << "Windows error " << c.Error;
    }
}

#else

TEST(ErrorCodes, PosixFailuresMapToTheDosNumbers) {
    struct Case {
        int Error;
        Operation During;
        int Code;
    };
    for (const Case& c : std::vector<Case>{
             {ENOENT, Operation::Open, 2},    {ENOENT, Operation::Create, 3},
             {ENOTDIR, Operation::Create, 3}, {ENAMETOOLONG, Operation::Create, 3},
             {ELOOP, Operation::Create, 3},   {EMFILE, Operation::Open, 4},
             {ENFILE, Operation::Create, 4},  {EACCES, Operation::Create, 5},
             {EPERM, Operation::Create, 5},   {EISDIR, Operation::Create, 5},
             {ETXTBSY, Operation::Create, 5}, {EEXIST, Operation::Create, 5},
             {EBADF, Operation::Write, 6},    {ENOMEM, Operation::Read, 8},
             {ENOSPC, Operation::Write, 101}, {EDQUOT, Operation::Write, 101},
             {EFBIG, Operation::Write, 101},  {EROFS, Operation::Create, 150},
             {EIO, Operation::Write, 160},    {EIO, Operation::Read, 161},
             {EIO, Operation::Other, 162},    {EPIPE, Operation::Write, 1},
             {EINVAL, Operation::Other, 1},
         }) {
        EXPECT_EQ(ErrorCode(c.Error, c.During), c.Code)
            << "errno " << c.Error << " during operation " << static_cast<int>(c.During);
    }
}

#endif

}  // namespace
}  // namespace kalderex::host
