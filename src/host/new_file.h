// Writing a file that replaces another only once it is whole: a new
// temporary file beside the target, written, synced, then renamed over the
// target, and removed on every other end, signals included. What the
// archive writer of kalderex-pack stands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/files.h"

namespace kalderex::host {

// Installs the packer's signal handlers: a keyboard interrupt (SIGINT;
// Ctrl-C and Ctrl-Break on Windows), SIGTERM or SIGHUP (the console's
// close, logoff and shutdown events) removes the temporary file of the
// NewFile being written, if any, and ends the process by that signal (with
// 255 where there are no signals). A closed pipe and a file-size limit
// become ordinary write failures (SIGPIPE and SIGXFSZ ignored).
void InstallNewFileSignalHandlers();

struct NewFile {
    FileHandle File = NoFile;       // the temporary file, open for reading and writing
    std::string Target;             // the path it is to replace
    std::string Temporary;          // its own path, beside the target
    FileHandle Directory = NoFile;  // the directory of both, where the host keeps it open
};

// Creates the temporary file beside target, exclusively: a name that exists
// is never opened, so no link planted there is written through. From here
// until CommitNewFile or DiscardNewFile a keyboard interrupt (SIGINT,
// Ctrl-C), SIGTERM or SIGHUP removes the temporary file before the process
// ends by that signal.
int CreateNewFile(const std::string& target, NewFile& file);

// Cuts the file (or extends it with zeros) to length bytes.
int SetFileLength(FileHandle file, std::uint64_t length);

// Makes the file's bytes durable (fsync).
int SyncFile(FileHandle file);

// Closes the temporary file and renames it over the target (a link at the
// target is replaced, never followed), then syncs the directory. On failure
// the temporary file is removed and the target stays as it was.
int CommitNewFile(NewFile& file);

// Closes and removes the temporary file; the target stays as it was. Does
// nothing for a file already committed or discarded.
void DiscardNewFile(NewFile& file);

}  // namespace kalderex::host
