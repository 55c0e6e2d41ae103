// The output file of one entry: its path and its creation.
#pragma once

#include <array>
#include <cstddef>

#include "extract/output_file.h"
#include "format/name.h"
#include "host/files.h"

namespace kalderex {

// The run's own files, which it must never write: the archive it reads,
// the log it writes and, when standard output is a regular file, that file.
struct RunFiles {
    std::array<host::FileIdentity, 3> Files;
    std::size_t Count = 0;
};

inline void AddRunFile(RunFiles& runFiles, const host::FileIdentity& identity) {
    runFiles.Files[runFiles.Count++] = identity;
}

// Creates the file at the path, or empties an existing one, as the current
// output file. A path that would leave the current directory, or that
// resolves to one of the run files, is refused with 5 before anything is
// created or emptied. No level of the path is followed through a link (a
// level that is one ends the run with 3); a link or a file with other names
// at the final name is replaced by a new file, what it led to untouched. A
// file that cannot be created ends the run with its code. The directories
// reached are kept in reached for the entries that follow.
// A file made ahead for a later entry is not taken for one from before the
// run (ahead: host::FilesAhead).
void OpenOutput(Channels& channels, OutputFile& output, const Name& path, const RunFiles& runFiles,
                host::ReachedDirectories& reached, const host::FilesAhead& ahead = {});

}  // namespace kalderex
