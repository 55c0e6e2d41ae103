// Output files made ahead of their turn: a worker creates an entry's file
// under its final name, only where that name is free, and fills it; the pass
// reports the entry at its turn in archive order once the name still holds
// that very file. Until its turn the file is the run's own to remove: an
// early end removes every file made ahead for an entry not yet reported, by
// its directory and name, and only while the name still holds it. A host
// that cannot do this safely (Windows, the page) says so, and the run takes
// the serial path for every entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"

namespace kalderex::host {

// Whether files may be made ahead on this host at all.
bool CanMakeFilesAhead();

// Directories are given by their levels below the working directory, as
// text::PathLevels gives them (none: the working directory itself).
//
// Opens the directory, walked from the working directory as CreateOutput
// walks the levels above a final name (no level followed through a link),
// for the files made ahead in it. A directory that folds case, or
// one where files can only be added, is refused: the entries in it take the
// serial path. Safe on any thread; CloseDirectoryAhead releases it.
enum class DirectoryAhead {
    Opened,   // files may be made ahead in it
    Refused,  // its names may meet, or its files cannot be removed
    Failed    // it cannot be walked
};
DirectoryAhead OpenDirectoryAhead(const std::vector<std::string>& levels, FileHandle& directory);
void CloseDirectoryAhead(FileHandle directory);

enum class MadeAhead {
    Made,   // a new file, open for writing, under the name
    Taken,  // something stands at the name: the serial path decides
    Failed  // the name could not be made: the serial path meets it
};

// Creates the file named name in the directory, exclusively: a name that is
// taken, a link included, is never opened. Gives the new file's identity.
MadeAhead CreateFileAhead(FileHandle directory, const std::string& name, FileHandle& file,
                          FileIdentity& identity);

// Whether the name in the directory of those levels, reached from reached
// with CreateOutput's checks, still holds the file of that identity (a
// regular file). Its handle being open, no other file can take its identity.
bool NameHoldsFile(const std::vector<std::string>& levels, const std::string& name,
                   ReachedDirectories& reached, const FileIdentity& identity);

// Removes the name from the directory, only while it holds the file of that
// identity.
void RemoveFileAhead(FileHandle directory, const std::string& name, const FileIdentity& identity);

// A large file written in parts at once: room made for its bytes first
// (ExtendFile: fallocate, which also sets its size), then a shared mapping
// of it, written only where the room is made, so that no write through the
// mapping can meet a full disk.
//
// Maps length bytes of the file from its start for writing, shared; null
// where the host cannot.
unsigned char* MapForWriting(FileHandle file, std::uint64_t length);
void Unmap(unsigned char* map, std::uint64_t length);
// Makes room for the file's bytes [from, to) and its size at least to;
// false when there is none (a full disk) or the file system cannot.
bool ExtendFile(FileHandle file, std::uint64_t from, std::uint64_t to);
// Lets the process's hold of the whole pages within [at, at + length) go
// (what was written stays in the file).
void LetGoOfPages(unsigned char* at, std::uint64_t length);
// Cuts the file to length bytes; false when it cannot.
bool CutFile(FileHandle file, std::uint64_t length);

// The bytes free to the run on the working directory's file system; false
// where the host cannot tell.
bool FreeSpace(std::uint64_t& bytes);

}  // namespace kalderex::host
