/*
 * Puts the reasons for failed host calls into words, HostFailure wrapping the phrase that
 * CodeMeaning picks for the code.
 */
#include "pack/failure.h"

#include "host/error_codes.h"

namespace kalderex::pack {

// The result is a string literal: it stays valid and must not be freed. A code without a case of
// its own gives "failed".
const char* CodeMeaning(int code) {
    switch (code) {
        case FileNotFound: return "file not found";
        case PathNotFound: return "path not found, or a link where none may be";
        case TooManyOpenFiles: return "too many open files";
        case AccessDenied: return "access denied";
        case InvalidHandle: return "invalid handle";
        case NotEnoughMemory: return "not enough memory";
        case ShortRead: return "the file ended early";
        case ShortWrite: return "the disk is full";
        case WriteProtected: return "write-protected";
        case WriteFault: return "device failure on a write";
        case ReadFault: return "device failure on a read";
        case GeneralFailure: return "device failure";
        case Interrupted: return "interrupted";
        default: return "failed";
    }
}

// "cannot open", "A.TXT" and FileNotFound give "cannot open: A.TXT (file not found)".
std::string HostFailure(const std::string& what, const std::string& path, int code) {
    return what + ": " + path + " (" + CodeMeaning(code) + ")";
}

}  // namespace kalderex::pack
