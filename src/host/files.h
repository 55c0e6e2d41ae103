// The file operations the tool needs from the operating system. Every
// operation returns 0 on success or the tool's error code (host/error_codes.h:
// the DOS number that scripts see as the exit status); nothing here aborts or
// reports. Each host implements them in its own folder (posix/files.cpp).
//
// The paths of outputs and directories are relative paths below the working
// directory, with '/' between levels. No level of such a path is followed
// through a link (a symbolic link, or another reparse point of the host):
// links already in the working directory, planted by the user or another
// user, must never carry a write or a new directory out of it. Empty levels
// and "." levels are skipped, as path lookup skips them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// FileHandle, the host's handle of an open file, and NoFile, the handle of
// none: defined by each host in its own folder, which the build puts on the
// include path.
#include "host_handle.h"

namespace kalderex::host {

// What makes two open files the same file: two numbers that the host takes
// from an open file (on POSIX the device and the inode).
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Node = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens an existing regular file for reading. A directory, FIFO or device is
// refused without blocking. Failure codes use the open table (ENOENT is 2).
int OpenForReading(const std::string& path, FileHandle& file);

// Opens the file at path (below the working directory) for writing, empty,
// as an output of the run. A path whose last level is empty or "." names a
// directory, not a file: every level is walked as a directory (3 where one
// is not) and the call fails with 5, creating nothing. Otherwise, in this
// order:
// - Every level above the final name is a directory reached without
//   following a link; a level that is a link, missing or not a directory
//   fails with 3, and nothing is created.
// - The final name is resolved, following a link if it is one. When it
//   reaches one of the run files, the call fails with 5 before
//   anything changes. A name that does not resolve (a dangling link, a
//   loop) matches none.
// - What stands at the name is judged without opening it. A directory
//   fails with 5. A link (dangling or not), a regular file with more than
//   one name, a FIFO, a socket or a device is removed and a new regular
//   file made in its place: what the link or the other names lead to stays
//   untouched, and nothing is opened that has effects of its own.
// - A regular file with one name must open for writing (a read-only one
//   fails with 5), and is judged again on what the open returned: one that
//   has become a link or a file with other names since the look is
//   replaced as above, never written. Then the POSIX host replaces its name
//   by a new file too (emptying and rewriting a file costs ext4 a writeback
//   at the close), and empties it in place only where the name cannot be
//   removed (a directory the run may not write); the Windows host empties it.
// - A free name gets a new file (mode 0666 less the umask).
// Failure codes use the create table (ENOENT is 3).
int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles, FileHandle& file);

// The directories a run has reached, kept open so that a later output or
// directory is reached from the deepest of them that its path shares,
// instead of being walked again from the working directory: one chain of
// levels from the working directory down, Directories[i] the open handle of
// the first i + 1 Levels. A host that keeps nothing leaves both empty, and a
// host may let go of any level it keeps. Made empty;
// CloseReachedDirectories releases what it holds.
struct ReachedDirectories {
    std::vector<std::string> Levels;
    std::vector<FileHandle> Directories;
};

// CreateOutput, with the levels above the final name reached from the
// deepest directory in reached that the path shares; the levels walked are
// kept there in place of the ones the path leaves. Every level walked has
// CreateOutput's checks and failures, and the final name is checked on
// every call, as CreateOutput checks it.
// The files made ahead of their entries' turn (host/ahead_file.h): a
// regular file found at the final name is asked about first. When it is one
// of them, its entry gives it up (that entry takes the serial path at its
// turn) and the name counts as free: a later entry's file is never taken
// for one from before the run, nor emptied in place.
struct FilesAhead {
    bool (*GiveUp)(void* context, const FileIdentity& file) = nullptr;
    void* Context = nullptr;
};

int CreateOutput(const std::string& path, std::span<const FileIdentity> runFiles,
                 ReachedDirectories& reached, FileHandle& file, const FilesAhead& ahead = {});
void CloseReachedDirectories(ReachedDirectories& reached);

// The directories one phase of the run reaches, released however it ends.
struct KeptDirectories {
    ReachedDirectories Directories;
    KeptDirectories() = default;
    KeptDirectories(const KeptDirectories&) = delete;
    KeptDirectories& operator=(const KeptDirectories&) = delete;
    ~KeptDirectories() { CloseReachedDirectories(Directories); }
};

// Creates a file for writing (mode 0666 less the umask) and sets created.
// When something of that name exists already, opens it for writing instead,
// without truncating it and without blocking on a FIFO, and clears created.
// A file just created is a new, empty, regular file that no other handle
// refers to. Failure codes use the create table (ENOENT is 3).
// Only the tests and the benchmarks call it (through CreateOrTruncate in
// their support), for files of their own outside the working directory; it
// stays here because it opens a handle of this host.
int OpenForWriting(const std::string& path, FileHandle& file, bool& created);

// Cuts an open file to length 0; a file that is not a regular file (a
// device such as /dev/full) is left as it is.
int TruncateToEmpty(FileHandle file);

// Reads up to count bytes at offset, looping over short reads and
// interruptions; got is less than count only at the end of the file.
int ReadAt(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& got);

// Writes all count bytes at the file's current position, looping over short
// counts. A write that stores nothing gives 101. A write that a signal
// interrupts is retried, unless the keyboard interrupt or a request to end
// has been raised (process.h): then it gives up with 255, so a write that
// blocks (a console on a full pipe) cannot keep the process alive.
int WriteAll(FileHandle file, const void* buffer, std::size_t count);
// The same, and how many of the bytes went to the file (all of them, or
// those before a failure).
int WriteAll(FileHandle file, const void* buffer, std::size_t count, std::size_t& written);

// Writes all count bytes at the position, leaving the file's own position
// alone; safe from several threads on one file.
int WriteAt(FileHandle file, const void* buffer, std::size_t count, std::uint64_t offset);

int FileSize(FileHandle file, std::int64_t& size);
int Identify(FileHandle file, FileIdentity& identity);
// The identity of an open handle's file when it is a regular file (standard
// output redirected into a file); false for a terminal, a pipe, a device or
// a handle that is not open.
bool IdentifyRegularFile(FileHandle file, FileIdentity& identity);
// The identity of the existing file that path names, following links; false
// when nothing exists there or the path is empty. Nothing is opened, so a
// FIFO cannot block.
bool IdentifyPath(const std::string& path, FileIdentity& identity);
int Close(FileHandle file);

// Makes one directory at path (below the working directory; mode 0777 less
// the umask), with the levels above the last reached as CreateOutput
// reaches them; the directory made (or found there) is kept in reached for
// the requests below it. No level is followed through a link: a level
// above the last that is a link fails with 3, and a link at the last level
// is "exists" (5). A directory that reached holds was reached by this run:
// it is "exists" without asking the system again. The directory phase
// ignores the outcome: a directory it cannot make shows when a file is
// written into it.
int MakeDirectory(const std::string& path, ReachedDirectories& reached);

}  // namespace kalderex::host
