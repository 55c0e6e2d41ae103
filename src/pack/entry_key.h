// Which file of the folder an entry belongs to: the file kalderex, run in
// the folder, would open for it, found by the same code kalderex uses.
#pragma once

#include <string>

#include "format/name.h"

namespace kalderex::pack {

// The path below the folder of the entry's file, given its output path
// joined and cut as kalderex joins and cuts it (OutputPath): the path
// tested with StaysInsideTree and mapped to the host, then its levels
// without "." and empty ones, joined by '/'. False when kalderex would
// refuse the path: it leaves the tree, the host cannot hold it, it names a
// directory, or it is the log or lies below it.
bool EntryHostPath(const Name& path, std::string& relative);

// The same in the form under which the host takes names to be the same
// (host::NameKey): the key of the entry's file. So 'A\\B' and 'A\.\B' are
// one file, two names cut to the same 255 bytes are one file, and on a
// host that ignores case 'A.TXT' and 'a.txt' are one file.
bool EntryKey(const Name& path, std::string& key);

// The key of the folder that kalderex makes for a directory name ("" for
// "." and the like); false when it passes the name over.
bool DirectoryKey(std::string_view name, std::string& key);

// The key of a file or folder of the folder (its path below the folder, as
// the scan gives it).
std::string FileKey(const std::string& relative);

}  // namespace kalderex::pack
