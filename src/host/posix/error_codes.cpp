/*
 * Translates an errno value and the operation that met it into an exit code, with the numbers
 * written out in the switch.
 */
#include "host/posix/error_codes.h"

#include <cerrno>

namespace kalderex::host {

int ErrorCode(int error, Operation operation) {
    switch (error) {
        // ENOENT gives 2 for Open and 3 for Create.
        case ENOENT: return operation == Operation::Open ? 2 : 3;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EEXIST: return 5;
        case EBADF: return 6;
        case ENOMEM: return 8;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;  // the disk is full: a short write
        case EROFS: return 150;  // write-protected
        case EIO:
            return operation == Operation::Read ? 161 : operation == Operation::Write ? 160 : 162;
        // An errno of 0 lands here too, so the result is never 0, which callers take as success.
        default: return 1;
    }
}

}  // namespace kalderex::host
