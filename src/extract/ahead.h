// Entries made ahead of their turn, and their acceptance in archive order.
//
// Worker threads make the files of the entries behind the one being
// reported under their final names, only where a name is free
// (host/ahead_file.h), and fill them. At each entry's turn, where the serial
// pass would create the file (OpenOutput), the pass accepts its file only
// where the directory it holds open still has that very file at the name;
// the report lines follow from what the worker recorded. Every end of the
// run that the process sees leaves what a run on one processor leaves: the
// abort path stops the workers first and removes every file made for an
// entry not yet reported.
//
// A name that is taken, an earlier entry of the same path, a directory
// without work ahead and an entry too large for the window take the serial
// path at their turn. A failure ahead (a short read, a full disk, no
// descriptor, a level that cannot be walked), a file its name no longer
// holds and a signal throw all the work ahead away first (its files
// removed, their space and descriptors free again). The serial path then
// meets the entry exactly as the serial pass does, and asks about a file it
// finds at its name (FilesAheadOf) before it replaces it. The window starts
// small again after each throw and doubles with every turn accepted
// (extract/ahead_plan.h).
//
// The work ahead is bounded: at most AheadEntries entries and AheadBytes
// bytes of file data past the one reported, and as many descriptors as the
// process has to spare; none is opened while the disk is near full, and a
// write of the pass's own that finds it full throws the work away and
// tries once more. One usable processor, a host without
// threads or files made ahead, and a low limit on descriptors leave no work
// ahead at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive.h"
#include "format/directory_list.h"
#include "format/layout.h"
#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

struct AheadWork;

// The pass's work ahead: none (Work null) where every entry takes the
// serial path. Its end stops the workers and closes every file not named.
struct Ahead {
    AheadWork* Work = nullptr;
    Ahead() = default;
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead();
};

// Starts the workers when the run can use them, reading the tables ahead
// from the archive's current position (the first block header) with a
// reader of its own. The abort path of channels stops them first.
void StartAhead(Ahead& ahead, Channels& channels, Archive& archive, const ArchiveHeader& header,
                const DirectoryList& list);

// The serial path's question about a file it finds at its name (host
// FilesAhead): one made ahead for a later entry is given up.
host::FilesAhead FilesAheadOf(Ahead& ahead);

// What the commit of an entry hands to its report.
struct CommittedEntry {
    host::FileHandle File = host::NoFile;  // the named file, still open
    std::int64_t Size = 0;                 // its size
    std::int64_t BytesRead = 0;            // the archive bytes a decode read
};

// The turn of the stored or compressed entry number `number` (from 0,
// counting every entry of the pass) at its output path: true when its file
// was made ahead and is accepted; false when the entry takes the serial
// path.
bool CommitAhead(Ahead& ahead, std::uint64_t number, const FileEntry& entry, const Name& path,
                 host::ReachedDirectories& reached, CommittedEntry& committed);

}  // namespace kalderex
