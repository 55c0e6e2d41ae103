/*
 * Folds the many errno values into the few exit codes of the tool through a single switch, where
 * an unlisted value ends as OtherFailure.
 */
#include "host/posix/errno_table.h"

#include <cerrno>

#include "host/error_codes.h"

namespace kalderex::host {

int ErrorCode(int error, Operation operation) {
    switch (error) {
        // Only Open reports a missing file as 2; a Create that meets ENOENT lacks a directory
        // above the name, hence 3.
        case ENOENT: return operation == Operation::Open ? FileNotFound : PathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return PathNotFound;
        case EMFILE:
        case ENFILE: return TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EEXIST: return AccessDenied;
        case EBADF: return InvalidHandle;
        case ENOMEM: return NotEnoughMemory;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ShortWrite;  // the disk is full
        case EROFS: return WriteProtected;
        // Open, Create and Other share GeneralFailure, as the device failed on neither a read nor
        // a write.
        case EIO:
            return operation == Operation::Read    ? ReadFault
                   : operation == Operation::Write ? WriteFault
                                                   : GeneralFailure;
        default: return OtherFailure;
    }
}

}  // namespace kalderex::host
