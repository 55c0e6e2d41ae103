// The exit statuses that README and the manual page promise for the
// operating system's failures: the DOS numbers, the same on every host.
// Most of them cannot be provoked in a test run (a read-only file system,
// a device fault, a full quota), so the host's table is checked whole.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "host/posix/errno_table.h"

namespace kalderex::host {
namespace {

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

}  // namespace
}  // namespace kalderex::host

#endif
