// The folder that is packed, listed once: every directory below it and
// every file that may be packed, with what is left out and why, and what
// the patterns of --exclude and the default excludes leave out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/folder.h"
#include "pack/exclude.h"

namespace kalderex::pack {

struct TextForm;

struct FolderFile {
    std::string Relative;      // host path below the folder, levels joined by '/'
    bool ThroughLink = false;  // a link followed beneath the folder to a regular file inside it
    // For a link that leaves the folder and leads back into it: the path of
    // the file it leads to, below the folder, which is opened instead.
    std::string Source;
    std::uint64_t Size = 0;  // when it was listed; 0 for a link
    // A text file of --utf8: its code page 437 form, read once whole.
    const TextForm* Text = nullptr;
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
    // What the patterns left out: files and folders (a folder with all in
    // it counts once), and of them those the default excludes left out.
    std::uint64_t Excluded = 0;
    std::uint64_t ExcludedByDefault = 0;
};

// What the walk leaves out besides what it cannot take.
struct ScanRules {
    PathPatterns Excludes;  // --exclude
    PathPatterns Defaults;  // the default excludes; none with --no-default-excludes
    // The keys (host::NameKey) of what below the folder the defaults must
    // leave in: files that belong to entries of the original, and its
    // directories (with a '/' at the end), sorted.
    std::vector<std::string> Kept;
};

// The log kalderex writes in the folder it extracts into: never packed.
inline constexpr const char* LogName = "KALDEREX.LOG";

// Lists the folder, depth first. What --exclude matches is passed over,
// and what the defaults match unless it is kept or holds what is kept. A
// link is a file when it leads to a regular file inside the folder (opened
// to see, or found among the files the walk met), and left out otherwise; a
// FIFO, socket or device is left out; a top-level regular file KALDEREX.LOG
// is passed over without a word, and anything else at or below that name is
// left out (kalderex writes its log there). A directory that cannot be
// listed fails the scan: false, with the reason (naming it) in failure.
bool ScanFolder(const host::Folder& folder, const ScanRules& rules, FolderScan& scan,
                std::string& failure);

}  // namespace kalderex::pack
