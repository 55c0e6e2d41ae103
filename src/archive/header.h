// The archive header: four Longs at position 0.
#pragma once

#include <cstdint>

#include "archive/archive.h"

namespace kalderex {

struct ArchiveHeader {
    std::int32_t DirectoryCount = 0;  // names in the table, and directory blocks
    std::int32_t HeaderInfo1 = 0;     // the three others are only logged
    std::int32_t HeaderInfo2 = 0;
    std::int32_t HeaderInfo3 = 0;
};

// Reads all four Longs, then reports them: the directory count on both
// channels, the three others in the log.
void ReadHeader(Channels& channels, Archive& archive, ArchiveHeader& header);

}  // namespace kalderex
