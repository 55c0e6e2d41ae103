// The archive header (format/layout.h), read and reported.
#pragma once

#include "archive/archive.h"
#include "format/layout.h"
#include "report/channels.h"

namespace kalderex {

// Reads all four Longs, then reports them: the directory count on both
// channels, the three others in the log. A failed read ends the run.
void ReadHeader(Channels& channels, Archive& archive, ArchiveHeader& header);

}  // namespace kalderex
