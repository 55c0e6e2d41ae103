/*
 * Ties the archive's file handle to the format reader. The reader gets its bytes through a
 * callback that carries the Archive's own address, so the Archive must stay in place while it is
 * read.
 */
#include "archive/archive.h"

#include "report/abort.h"

namespace kalderex {
namespace {

int ReadArchiveFile(void* context, void* buffer, std::size_t count, std::uint64_t offset,
                    std::size_t& got) {
    return host::ReadAt(static_cast<Archive*>(context)->File, buffer, count, offset, got);
}

}  // namespace

Archive::~Archive() {
    if (File != host::NoFile) (void)host::Close(File);
}

bool OpenArchive(Archive& archive, const std::string& path,
                 std::span<const host::FileIdentity> runFiles) {
    if (path.empty()) return false;
    host::FileHandle file = host::NoFile;
    if (host::OpenForReading(path, file) != 0) return false;
    host::FileIdentity opened;
    // Identity comes from the open handle rather than the path, so the file compared is the one
    // that would be read.
    const bool known = host::Identify(file, opened) == 0;
    for (const host::FileIdentity& identity : runFiles) {
        if (known && opened == identity) {
            (void)host::Close(file);
            return false;
        }
    }
    AttachArchive(archive, file);
    return true;
}

void AttachArchive(Archive& archive, host::FileHandle file) {
    archive.File = file;
    AttachSource(archive.Reader, {ReadArchiveFile, &archive});
}

void CloseArchive(Channels& channels, Archive& archive) {
    host::FileHandle file = archive.File;
    // Cleared before the close, so that the destructor cannot close the same handle again, even
    // after a failure here.
    archive.File = host::NoFile;
    if (int code = host::Close(file)) AbortRun(channels, code, "CloseArchive");
}

}  // namespace kalderex
