// The folder that is packed, listed once: every directory below it and
// every file that may be packed, with what is left out and why.
#pragma once

#include <string>
#include <vector>

#include "host/folder.h"

namespace kalderex::pack {

struct FolderFile {
    std::string Relative;      // host path below the folder, levels joined by '/'
    bool ThroughLink = false;  // a link to a regular file inside the folder
};

struct LeftOut {
    std::string Relative;
    std::string Why;  // the line's text before the path, as "not in the archive"
};

struct FolderScan {
    std::vector<std::string> Directories;  // below the folder, the folder itself not included
    std::vector<FolderFile> Files;
    std::vector<LeftOut> Left;
};

// The log kalderex writes in the folder it extracts into: never packed.
inline constexpr const char* LogName = "KALDEREX.LOG";

// Lists the folder, depth first. A link is a file when it leads to a
// regular file inside the folder (opened to see), and left out otherwise; a
// FIFO, socket or device is left out; a top-level KALDEREX.LOG is passed
// over without a word. A directory that cannot be listed fails the scan:
// false, with the reason (naming it) in failure.
bool ScanFolder(const host::Folder& folder, FolderScan& scan, std::string& failure);

}  // namespace kalderex::pack
