// Reading a folder that is packed into an archive: its directories and
// files, reached from the folder's own handle and never outside it, even
// when another process swaps links meanwhile. Every operation returns 0 or
// the tool's error code (host/error_codes.h), as the file operations do.
#pragma once

#include <string>
#include <vector>

#include "host/files.h"

namespace kalderex::host {

// The folder: its handle, the start of every lookup below it, and the path
// it was opened by (the Windows host looks names up by path).
struct Folder {
    FileHandle Directory = NoFile;
    std::string Path;
};

// What stands at a name, as the directory lists it, no link followed.
enum class ItemKind { File, Directory, Link, Other };

struct FolderItem {
    std::string Name;
    ItemKind Kind = ItemKind::Other;
    // A regular file's identity, where the host has it at no cost (POSIX);
    // zero otherwise.
    FileIdentity Identity;
    // A regular file's size when it was listed (to tell the work ahead); 0
    // for anything else.
    std::uint64_t Size = 0;
};

// The form of a host path under which two paths name the same file on this
// host: the path itself on POSIX, its upper case on Windows, which ignores
// case.
std::string NameKey(const std::string& path);

// A path below the folder (levels joined by '/') as this host's users write
// it, for a message: as it is on POSIX, with backslashes on Windows.
std::string ShownSeparators(const std::string& relative);

// A path that a user wrote (a pattern), its levels joined by '/': as it is
// on POSIX, every backslash a '/' on Windows, where both separate levels.
std::string SlashSeparators(const std::string& path);

// Opens the directory at path (links in the path itself are followed: the
// user names the folder).
int OpenFolder(const std::string& path, Folder& folder);
void CloseFolder(Folder& folder);

// The items of the directory at relative below the folder ("" for the
// folder itself, levels joined by '/'), in no particular order, "." and
// ".." left out, and the identity of that directory itself. No level is
// followed through a link: a level that is one fails with 3. A path of any
// length is walked (the system's limit on a path's length does not apply).
int ListFolder(const Folder& folder, const std::string& relative, std::vector<FolderItem>& items,
               FileIdentity& directory);

// Opens the regular file at relative below the folder for reading, without
// blocking on a FIFO and without leaving the folder: no level above the
// last is followed through a link, and the last is followed only when
// followLink is set, and then only to a regular file inside the folder.
// Whatever the open reaches is judged on the handle it returned: anything
// but a regular file fails with 5 (a link that leads outside, or a FIFO put
// in a file's place meanwhile).
int OpenInFolder(const Folder& folder, const std::string& relative, bool followLink,
                 FileHandle& file);

// The identity of the regular file that the link at relative below the
// folder leads to, wherever that is, for a host whose OpenInFolder cannot
// follow a link that leaves the folder and comes back into it (an absolute
// path, "../FOLDER/..."): the caller then opens the file by its own path
// below the folder. Nothing is opened or read; the levels above the link
// are reached as ListFolder reaches them. False when the link leads to no
// regular file, and on a host whose OpenInFolder follows such links itself.
bool LinkedFile(const Folder& folder, const std::string& relative, FileIdentity& identity);

// The identity of the directory that holds the last level of path (links
// followed); false when it cannot be reached.
bool IdentifyDirectoryOf(const std::string& path, FileIdentity& identity);

// Whether the directory that holds the last level of path is the folder
// itself or lies anywhere below it, judged by the directories' identity
// (through every link and name), not by the path's text. A directory that
// cannot be reached is not inside.
bool DirectoryIsInside(const Folder& folder, const std::string& path);

}  // namespace kalderex::host
