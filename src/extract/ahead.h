// Entries filled ahead of their turn, and their commit in archive order.
//
// Worker threads create the files of the entries behind the one being
// reported, each unnamed in its own directory (host/unnamed_file.h), and
// fill them. The pass commits them one by one where the serial pass would
// create the file (OpenOutput): the file gets its final name then, and the
// report lines follow from what the worker recorded. So the console, the
// log and the tree are what the serial pass makes, and no file of an entry
// behind the one reported is ever in the tree.
//
// Anything unusual sends the entry to the serial path, after all the work
// ahead is thrown away (its files closed unnamed, their space and
// descriptors free again): a failure ahead (a short read, a full disk, no
// descriptor, a level that cannot be walked), a final name that is taken,
// a name that cannot be given, a signal. The serial path then meets the
// entry exactly as the serial pass does. The window starts small again
// after each such entry and doubles with every commit (extract/ahead_plan.h).
//
// The work ahead is bounded: at most AheadEntries entries and AheadBytes
// bytes of file data past the commit point, and as many descriptors as the
// process has to spare. Fewer than three usable processors, a host without
// unnamed files or threads, and a low limit on descriptors leave no work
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

// Commits the stored or compressed entry number `number` (from 0, counting
// every entry of the pass) at its output path: true when its file was
// filled ahead and now has its final name; false when the entry takes the
// serial path, with no work ahead left outstanding.
bool CommitAhead(Ahead& ahead, std::uint64_t number, const FileEntry& entry, const Name& path,
                 host::ReachedDirectories& reached, CommittedEntry& committed);

}  // namespace kalderex
