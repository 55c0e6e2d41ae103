// The output file of one entry: its path and its creation.
#pragma once

#include "archive/name.h"
#include "extract/output_file.h"
#include "host/files.h"

namespace kalderex {

// The files the run must never overwrite: the archive it reads and the log
// it writes.
struct ProtectedFiles {
    host::FileIdentity Archive;
    host::FileIdentity Log;
};

// The directory name, a backslash and the entry's name, cut at 255 bytes:
// the path as the report shows it.
Name OutputPath(const Name& directory, const Name& entryName);

// Creates the file at the path, or truncates an existing one, as the
// current output file. A path that would leave the current directory, or
// that names the archive or the log, is refused with 5 before anything is
// created or truncated; a file that cannot be created ends the run with its
// code.
void OpenOutput(Channels& channels, OutputFile& output, const Name& path,
                const ProtectedFiles& protect);

}  // namespace kalderex
