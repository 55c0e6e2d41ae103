// The folder that is packed, listed once: every directory below it and
// every file that may be packed, with what is left out and why.
#pragma once

#include <string>
#include <vector>

#include "host/files.h"
#include "host/folder.h"

namespace kalderex::pack {

struct FolderFile {
    std::string Relative;      // host path below the folder, levels joined by '/'
    bool ThroughLink = false;  // a link followed beneath the folder to a regular file inside it
    // For a link that leaves the folder and leads back into it: the path of
    // the file it leads to, below the folder, which is opened instead.
    std::string Source;
};

struct LeftOut {
    std::string Relative;
    std::string Why;  // the line's text before the path, as "not in the archive"
};

struct FolderScan {
    std::vector<std::string> Directories;  // below the folder, the folder itself not included
    std::vector<FolderFile> Files;
    std::vector<LeftOut> Left;  // by the bytes of their paths
    // Every directory the walk met, the folder itself included.
    std::vector<host::FileIdentity> Met;
};

// The log kalderex writes in the folder it extracts into: never packed.
inline constexpr const char* LogName = "KALDEREX.LOG";

// Lists the folder, depth first. A link is a file when it leads to a
// regular file inside the folder (opened to see, or found among the files
// the walk met), and left out otherwise; a FIFO, socket or device is left
// out; a top-level regular file KALDEREX.LOG is passed over without a word,
// and anything else at or below that name is left out (kalderex writes its
// log there). A directory that cannot be listed fails the scan: false, with
// the reason (naming it) in failure.
bool ScanFolder(const host::Folder& folder, FolderScan& scan, std::string& failure);

}  // namespace kalderex::pack
