// The tables of a new archive, written into it by the format's table writer
// (format/table_writer.h) as a stream from a position on.
#pragma once

#include <cstdint>
#include <string>

#include "format/status.h"
#include "format/table_writer.h"
#include "pack/new_archive.h"

namespace kalderex::pack {

struct TablesTarget {
    NewArchive* Archive = nullptr;
    std::uint64_t At = 0;  // where the next bytes go
    std::string Failure;   // the reason of the write that failed
};

// The target that writes into target.Archive at target.At and moves it on.
ByteTarget IntoArchive(TablesTarget& target);

// The reason for a failure of the table writer on the target: the failed
// write's, or the writer's own.
std::string TablesFailure(const TablesTarget& target, const Status& status);

}  // namespace kalderex::pack
