/*
 * Folds Win32 error numbers into the tool's smaller set of codes through one switch, in which
 * several numbers may share a code.
 */
#include "error_table.h"

#include "host/error_codes.h"
#include "windows_api.h"

namespace kalderex::host {

int ErrorCode(unsigned long error) {
    switch (error) {
        // DOS's own numbers, which Windows kept.
        case ERROR_FILE_NOT_FOUND: return FileNotFound;
        case ERROR_PATH_NOT_FOUND: return PathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES: return TooManyOpenFiles;
        case ERROR_ACCESS_DENIED: return AccessDenied;
        case ERROR_INVALID_HANDLE: return InvalidHandle;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return NotEnoughMemory;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL: return ShortWrite;  // the disk is full: a short write
        case ERROR_WRITE_PROTECT: return WriteProtected;
        // A name that is taken or in use counts as denied access, so CREATE_NEW on an existing
        // file reports 5.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return AccessDenied;
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY: return PathNotFound;
        case ERROR_READ_FAULT:
        case ERROR_CRC: return ReadFault;
        case ERROR_WRITE_FAULT: return WriteFault;
        case ERROR_GEN_FAILURE: return GeneralFailure;
        default: return OtherFailure;
    }
}

// Call it right after the failure, before another Win32 call replaces the thread's error; zero has
// no case and would give OtherFailure.
int LastErrorCode() { return ErrorCode(::GetLastError()); }

}  // namespace kalderex::host
