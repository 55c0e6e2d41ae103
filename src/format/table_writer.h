// Writing an archive's tables as a stream, in the order they lie in the
// archive: the header, its DirectoryCount names, then for each block its
// header with its FileCount and that many file entries. Every field is
// written as given, the Info fields too, so tables read with the walk
// (format/table_walk.h) come out byte for byte as they were read.
//
// The writer holds one buffer and the counts it checks, nothing of the
// records it has passed. A writer without a target only counts: the same
// records given to it tell the size of the tables before a byte is written,
// where the data behind them begins.
//
//   TableWriter writer;
//   StartTables(writer, target, header);
//   for (each directory) WriteDirectoryName(writer, name);
//   for (each directory) {
//       WriteBlockHeader(writer, block);        // block.FileCount entries follow
//       for (each entry) WriteFileEntry(writer, entry);
//   }
//   FinishTables(writer);                       // writer.Size: the tables' bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/layout.h"
#include "format/status.h"

namespace kalderex {

// Where written bytes go, in order. Write gets each full buffer and the
// rest at the end; it returns 0, or the code of a write that failed.
struct ByteTarget {
    int (*Write)(void* context, const unsigned char* bytes, std::size_t count) = nullptr;
    void* Context = nullptr;
};

inline constexpr std::size_t TableBufferSize = 16 * 1024;

struct TableWriter {
    ByteTarget Target;           // no function: the bytes are counted, not written
    std::uint64_t Size = 0;      // the bytes of the tables given so far
    std::int64_t NamesLeft = 0;  // of the header's DirectoryCount
    std::int64_t BlocksLeft = 0;
    std::int64_t EntriesLeft = 0;  // of the block last given
    std::size_t Used = 0;
    std::array<unsigned char, TableBufferSize> Buffer;
};

// Starts the tables with their header. A DirectoryCount of 0 or less has
// no names and no blocks; a FileCount of 0 or less no entries.
Status StartTables(TableWriter& writer, ByteTarget target, const ArchiveHeader& header);

// Each fails with RecordOutOfPlace, writing nothing, when the layout has no
// room for the record there: a name once the header's count is reached, or
// longer than 255 bytes; a block header before every name or before the
// last block's entries; an entry beyond its block's count. A failed write
// gives the target's code with "WriteTables".
Status WriteDirectoryName(TableWriter& writer, std::string_view name);
Status WriteBlockHeader(TableWriter& writer, const BlockHeader& block);
Status WriteFileEntry(TableWriter& writer, const FileEntry& entry);

// Writes out what the buffer holds. Fails with RecordOutOfPlace when a
// name, a block or an entry the counts announced was not given.
Status FinishTables(TableWriter& writer);

}  // namespace kalderex
