/*
 * Builds an archive in a temporary file and puts it in the target's place as the last step. A
 * caller creates it, places bytes at explicit offsets, cuts it to length if needed, syncs and then
 * commits. Each step returns false with a worded reason, and an object destroyed without a commit
 * discards its file.
 */
#include "pack/new_archive.h"

#include "host/error_codes.h"
#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {

bool NewArchive::Create(const std::string& target, std::string& failure) {
    if (int code = host::CreateNewFile(target, file_)) {
        failure = HostFailure("cannot create a new file beside", ShownHostText(target), code);
        return false;
    }
    return true;
}

bool NewArchive::Write(std::string_view bytes, std::uint64_t at, std::string& failure) {
    // In a dry run no file was ever created, so each step must test dry_ before it touches file_.
    if (dry_) return true;
    if (int code = host::WriteAt(file_.File, bytes.data(), bytes.size(), at)) {
        failure =
            HostFailure("cannot write the new archive beside", ShownHostText(file_.Target), code);
        return false;
    }
    return true;
}

bool NewArchive::CopyFrom(host::FileHandle from, std::uint64_t fromOffset, std::uint64_t toOffset,
                          std::uint64_t count, const std::string& shown, std::string& failure) {
    if (dry_) return true;
    if (int code = host::CopyInto(file_.File, toOffset, from, fromOffset, count)) {
        // One code covers both sides of the copy: ShortRead and ReadFault blame the original,
        // every other code the new archive. The original's path arrives ready for display, while
        // Target is converted here.
        failure = code == ShortRead || code == ReadFault
                      ? HostFailure("cannot read the original archive", shown, code)
                      : HostFailure("cannot write the new archive beside",
                                    ShownHostText(file_.Target), code);
        return false;
    }
    return true;
}

bool NewArchive::Cut(std::uint64_t length, std::string& failure) {
    if (dry_) return true;
    if (int code = host::SetFileLength(file_.File, length)) {
        failure =
            HostFailure("cannot write the new archive beside", ShownHostText(file_.Target), code);
        return false;
    }
    return true;
}

bool NewArchive::Sync(std::string& failure) {
    if (dry_) return true;
    if (int code = host::SyncFile(file_.File)) {
        failure =
            HostFailure("cannot sync the new archive beside", ShownHostText(file_.Target), code);
        return false;
    }
    return true;
}

bool NewArchive::Commit(std::string& failure) {
    if (dry_) return true;
    if (int code = host::CommitNewFile(file_)) {
        failure = HostFailure("cannot replace", ShownHostText(file_.Target), code);
        return false;
    }
    return true;
}

}  // namespace kalderex::pack
