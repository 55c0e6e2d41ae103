// The walk over an archive's directory blocks: one record a step, read only
// when it is asked for, so that a fault late in the tables is met only once
// every record before it has been handled.
//
// Each step is a block header, which takes its directory's name from the
// directory list (the k-th block the k-th name), or a file entry of the
// block last read, with its number in the walk and its place in the tables.
// A block with a count of 0 or less is a step of its own, with no entries
// after it.
//
// The walk keeps its own place in the tables and moves the reader there
// before each read, so between steps the reader may go anywhere (to an
// entry's data): the next step still reads the byte behind the last record.
// It reads nothing else and keeps nothing of the records it has passed, so
// a second walk on a reader of its own can run ahead of the first.
//
//   TableWalk walk;
//   StartTableWalk(walk, header, list, ArchivePosition(reader));
//   for (TableStep step; ;) {
//       FORWARD_IF_ERROR(NextTableStep(walk, reader, step));
//       if (step == TableStep::End) break;
//       if (step == TableStep::Entry) Use(walk.Directory, walk.Entry);
//   }
#pragma once

#include <cstdint>

#include "format/archive_reader.h"
#include "format/directory_list.h"
#include "format/layout.h"
#include "format/status.h"

namespace kalderex {

enum class TableStep {
    Block,  // a block header was read: Block, Directory, BlockNumber, BlockAt
    Entry,  // a file entry was read: Entry, EntryNumber, EntryAt
    End,    // the last block and its entries are behind
};

struct TableWalk {
    // The block last read, with its directory's name and its number (from
    // 0), and the table position of its header. They stay while its entries
    // are read.
    BlockHeader Block;
    Name Directory;
    std::uint64_t BlockNumber = 0;
    std::uint64_t BlockAt = 0;
    // The entry last read, its number (from 0, counting every entry of the
    // walk) and the table position of its first byte, its name's length.
    FileEntry Entry;
    std::uint64_t EntryNumber = 0;
    std::uint64_t EntryAt = 0;

    // The place in the tables: the first byte of the next record, and
    // after the last one the end of the tables.
    std::uint64_t Position = 0;
    // The list's name for the next block: it stays on the last name.
    const DirectoryNode* NextName = nullptr;
    std::int64_t BlocksLeft = 0;
    std::int64_t EntriesLeft = 0;  // of the block last read
    std::uint64_t BlocksRead = 0;
    std::uint64_t EntriesRead = 0;
    Status Failure;  // once a read has failed, every step gives it again
};

// Starts a walk over the header's DirectoryCount blocks (none when it is 0
// or less), the first at position, each taking the next name of the list.
// The list must stay unchanged while the walk runs; its cursor is not used.
void StartTableWalk(TableWalk& walk, const ArchiveHeader& header, const DirectoryList& list,
                    std::uint64_t position);

// Reads the next record and says which it was. A read that fails (the
// archive ends inside a record, the source refuses) gives the reader's
// failure, from then on at every step.
Status NextTableStep(TableWalk& walk, ArchiveReader& reader, TableStep& step);

// The table position of the entry's FileId, the first of its four Longs.
inline std::uint64_t EntryFieldsAt(const TableWalk& walk) {
    return walk.EntryAt + NameRecordSize(walk.Entry.EntryName.Length);
}

// Reads the header's DirectoryCount names from the reader's position into
// the list, which starts empty, in table order (InsertBeforeCurrent for the
// first, Append for the others).
Status ReadNameTable(ArchiveReader& reader, const ArchiveHeader& header, DirectoryList& list);

// An archive's tables read from its start: the header, the name table in a
// list, and a walk over the blocks behind it.
struct ArchiveTables {
    ArchiveHeader Header;
    DirectoryList Names;
    TableWalk Walk;
};

// Reads the header and the name table from position 0 and starts the walk
// at the first block.
Status StartArchiveTables(ArchiveReader& reader, ArchiveTables& tables);

}  // namespace kalderex
