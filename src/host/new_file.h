// Writing a file that replaces another only once it is whole: a new
// temporary file beside the target, written, synced, then renamed over the
// target, and removed on every other end, signals included. What the
// archive writer of kalderex-pack stands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"

namespace kalderex::host {

// Installs the packer's signal handlers: every signal whose default action
// ends the process (a keyboard interrupt, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, a CPU-time limit's SIGXCPU, SIGABRT,
// the real-time signals, and the faults of a crash; Ctrl-C, Ctrl-Break and
// the console's close, logoff and shutdown events on Windows) removes the
// temporary file of the NewFile being written, if any, and ends the process
// by that signal (with 255 where there are no signals). A signal that is
// ignored when the process starts (nohup, a background job) stays ignored.
// A closed pipe and a file-size limit become ordinary write failures
// (SIGPIPE and SIGXFSZ ignored).
void InstallNewFileSignalHandlers();

// Removes the temporary file of the NewFile being written, if any, at once
// and from any thread: for an end that does not return (out of memory).
void RemoveNewFileNow();

// What a path leads to once every link is followed.
enum class TargetKind { Nothing, File, Folder, Device, Fifo, Socket };

struct TargetState {
    bool Exists = false;  // something stands at the name: a link, dangling or not, included
    TargetKind Leads = TargetKind::Nothing;  // Nothing for a free name or a dangling link
};

// Looks at what stands at the path a NewFile is to replace, without
// opening it (so a FIFO cannot block and a device sees nothing).
TargetState ExamineTarget(const std::string& path);

struct NewFile {
    FileHandle File = NoFile;       // the temporary file, open for reading and writing
    std::string Target;             // the path it is to replace
    std::string Temporary;          // its own path, beside the target
    FileHandle Directory = NoFile;  // the directory of both, where the host keeps it open
    // The temporary files of earlier runs for the same target that
    // CreateNewFile removed (their runs were killed), as paths beside the
    // target.
    std::vector<std::string> Leftovers;
};

// Creates the temporary file beside target, exclusively: a name that exists
// is never opened, so no link planted there is written through. A folder, a
// device, a FIFO or a socket at the target (a link followed) fails with 5
// before anything is made. First every temporary file of an earlier run
// for the same target that no process holds is removed (its run was killed)
// and named in Leftovers; the new one is held (a lock on POSIX, its share
// mode on Windows) until it is committed or discarded, so that a later run
// leaves it alone. When the target is a regular file, the temporary file
// gets its permissions from the start. From here until CommitNewFile or
// DiscardNewFile every ending signal removes the temporary file before the
// process ends by it.
int CreateNewFile(const std::string& target, NewFile& file);

// Cuts the file (or extends it with zeros) to length bytes.
int SetFileLength(FileHandle file, std::uint64_t length);

// Copies count bytes of the file from, from fromOffset on, into the file
// to at toOffset, leaving both files' own positions alone: inside the
// system where the host can (copy_file_range on Linux into blocks reserved
// first, which a file system may make a shared extent of, each piece handed
// to the disk while the next is copied, so that a sync after it finds
// little left to write), else through a buffer. A source that ends before
// count bytes gives 100.
int CopyInto(FileHandle to, std::uint64_t toOffset, FileHandle from, std::uint64_t fromOffset,
             std::uint64_t count);

// Makes the file's bytes durable (fsync).
int SyncFile(FileHandle file);

// Renames the temporary file over the target (a link at the target is
// replaced, never followed; a folder, device, FIFO or socket that has come
// there since the start fails with 5), closes it, then syncs the directory.
// On failure the temporary file is removed and the target stays as it was.
int CommitNewFile(NewFile& file);

// Closes and removes the temporary file; the target stays as it was. Does
// nothing for a file already committed or discarded.
void DiscardNewFile(NewFile& file);

}  // namespace kalderex::host
