/*
 * Reads an archive's header and name table, then hands out block headers and file entries one at a
 * time. StartArchiveTables fixes the order: the walk begins where the name table ended, and each
 * step moves the reader to the walk's own Position, then stores the place behind the record it
 * read. BlocksLeft and EntriesLeft decide what the next record is.
 */
#include "format/table_walk.h"

namespace kalderex {

void StartTableWalk(TableWalk& walk, const ArchiveHeader& header, const DirectoryList& list,
                    std::uint64_t position) {
    walk = TableWalk{};
    walk.Position = position;
    walk.NextName = list.Head;
    walk.BlocksLeft = header.DirectoryCount > 0 ? header.DirectoryCount : 0;
}

Status NextTableStep(TableWalk& walk, ArchiveReader& reader, TableStep& step) {
    if (walk.Failure.Failed()) [[unlikely]]
        return walk.Failure;
    if (walk.EntriesLeft == 0 && walk.BlocksLeft == 0) {
        step = TableStep::End;
        return {};
    }
    MoveArchive(reader, walk.Position);
    // Entries go before blocks, so a block header is read only once the last block's entries are
    // used up. FileCounts of 2 and 0 give Block, Entry, Entry, Block, End.
    if (walk.EntriesLeft > 0) {
        walk.EntryAt = walk.Position;
        if (const Status status = ReadFileEntry(reader, walk.Entry); status.Failed()) [[unlikely]]
            return walk.Failure = status;
        walk.Position = ArchivePosition(reader);
        --walk.EntriesLeft;
        walk.EntryNumber = walk.EntriesRead++;
        step = TableStep::Entry;
        return {};
    }
    walk.BlockAt = walk.Position;
    if (const Status status = ReadBlockHeader(reader, walk.Block); status.Failed()) [[unlikely]]
        return walk.Failure = status;
    walk.Position = ArchivePosition(reader);
    --walk.BlocksLeft;
    walk.BlockNumber = walk.BlocksRead++;
    // As the list's CurrentName and Advance: an empty list names nothing,
    // and past the last name the last one stays.
    walk.Directory = Name();
    // With names A and B and three blocks, the third block is given B again.
    if (walk.NextName != nullptr) {
        walk.Directory.Append(NodeName(walk.NextName));
        if (const DirectoryNode* next = NextNode(walk.NextName)) walk.NextName = next;
    }
    walk.EntriesLeft = walk.Block.FileCount > 0 ? walk.Block.FileCount : 0;
    step = TableStep::Block;
    return {};
}

Status ReadNameTable(ArchiveReader& reader, const ArchiveHeader& header, DirectoryList& list) {
    Init(list);
    const std::int64_t count = header.DirectoryCount;
    // The 64-bit index can pass a count of 2147483647 without overflow.
    for (std::int64_t i = 1; i <= count; ++i) {
        Name name;
        FORWARD_IF_ERROR(ReadName(reader, name));
        FORWARD_IF_ERROR(IsEmpty(list) ? InsertBeforeCurrent(list, name) : Append(list, name));
    }
    return {};
}

Status StartArchiveTables(ArchiveReader& reader, ArchiveTables& tables) {
    MoveArchive(reader, 0);
    FORWARD_IF_ERROR(ReadArchiveHeader(reader, tables.Header));
    FORWARD_IF_ERROR(ReadNameTable(reader, tables.Header, tables.Names));
    // The walk takes Names.Head here, so the list must be filled first.
    StartTableWalk(tables.Walk, tables.Header, tables.Names, ArchivePosition(reader));
    return {};
}

}  // namespace kalderex
