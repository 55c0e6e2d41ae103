// The file operations the tool needs from the operating system. Every
// operation returns 0 on success or the tool's error code (host/error_codes.h:
// the DOS number that scripts see as the exit status); nothing here aborts or
// reports. Each host implements them in its own folder (posix/files.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Creates a file for writing (mode 0666 less the umask) and sets created.
// When something of that name exists already, opens it for writing instead,
// without truncating it and without blocking on a FIFO, and clears created.
// A file just created is a new, empty, regular file that no other handle
// refers to. Failure codes use the create table (ENOENT is 3).
int OpenForWriting(const std::string& path, FileHandle& file, bool& created);

// Cuts an open file to length 0; a file that is not a regular file (a
// device such as /dev/full) is left as it is.
int TruncateToEmpty(FileHandle file);

// OpenForWriting, then TruncateToEmpty for a file that existed.
int CreateOrTruncate(const std::string& path, FileHandle& file);

// Reads up to count bytes at offset, looping over short reads and
// interruptions; got is less than count only at the end of the file.
int ReadAt(FileHandle file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& got);

// Writes all count bytes at the file's current position, looping over short
// counts and interruptions. A write that stores nothing gives 101.
int WriteAll(FileHandle file, const void* buffer, std::size_t count);

int FileSize(FileHandle file, std::int64_t& size);
int Identify(FileHandle file, FileIdentity& identity);
int Close(FileHandle file);

// Makes one directory (mode 0777 less the umask). The directory phase
// ignores the outcome: a directory it cannot make shows when a file is
// written into it.
int MakeDirectory(const std::string& path);

}  // namespace kalderex::host
