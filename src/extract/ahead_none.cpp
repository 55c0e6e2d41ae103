// The work ahead of a build without threads: none, every entry takes the
// serial path.
#include "extract/ahead.h"

namespace kalderex {

Ahead::~Ahead() = default;

void StartAhead(Ahead&, Channels&, Archive&, const ArchiveHeader&, const DirectoryList&) {}

host::FilesAhead FilesAheadOf(Ahead&) { return {}; }

bool CommitAhead(Ahead&, std::uint64_t, const FileEntry&, const Name&, host::ReachedDirectories&,
                 CommittedEntry&) {
    return false;
}

}  // namespace kalderex
