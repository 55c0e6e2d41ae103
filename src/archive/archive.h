// The archive file the run reads: its handle, and the format's readers on
// it (format/archive_reader.h) through host::ReadAt.
#pragma once

#include <span>
#include <string>

#include "format/archive_reader.h"
#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

struct Archive {
    host::FileHandle File = host::NoFile;
    ArchiveReader Reader;

    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    // Closes a file still open (a run that ended early), ignoring a failure.
    ~Archive();
};

// Opens the file at the path for reading only. An empty path gives false
// without touching the file system; so does a path that is not a regular
// file, and a file that is one of the run's files (the open log: the run
// never reads its own output). On success the archive is at position 0.
bool OpenArchive(Archive& archive, const std::string& path,
                 std::span<const host::FileIdentity> runFiles = {});
// Takes over a file opened for reading, at position 0 with nothing
// buffered: what OpenArchive does once the file is open.
void AttachArchive(Archive& archive, host::FileHandle file);
// Closes the file; a failure ends the run as CloseArchive.
void CloseArchive(Channels& channels, Archive& archive);

}  // namespace kalderex
