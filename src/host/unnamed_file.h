// Output files made ahead of their turn: a worker creates an entry's file
// without a name in the directory it belongs to and fills it, and the file
// gets its final name only at the entry's turn in archive order, and only
// when that name is free. Until then nothing of it shows in the tree, and a
// file never named disappears with its last handle, however the process
// ends. A host that cannot do this (no unnamed files, Windows, the page)
// says so, and the run takes the serial path.
#pragma once

#include <string>

#include "host/files.h"

namespace kalderex::host {

// Whether unnamed files can be made in the working directory and named
// later. One look at the start of the pass.
bool CanNameUnnamedFiles();

// Creates an unnamed file for writing in the directory that holds path's
// final name, walked from the working directory as CreateOutput walks it
// (no level followed through a link). Safe on any thread. False when it
// cannot be made (a level that cannot be walked, a file system without
// unnamed files, no descriptor): the entry then takes the serial path,
// which meets the same ground with the serial checks.
bool CreateUnnamedOutput(const std::string& path, FileHandle& file);

enum class Naming {
    Named,  // the file has its final name
    Taken,  // something stands at the name: the serial path decides
    Failed  // the name could not be given: the serial path meets it
};

// How a host names unnamed files: where the process may not link a file
// by its handle alone, it links it through the file's path in /proc.
struct NamingMethod {
    bool ThroughProcess = false;
};

// Gives the unnamed file path's final name, in the directory reached from
// reached with CreateOutput's checks, when that name is free. The file
// stays open, the caller's to close.
Naming NameUnnamedOutput(const std::string& path, ReachedDirectories& reached, FileHandle file,
                         NamingMethod& method);

}  // namespace kalderex::host
