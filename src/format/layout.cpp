/*
 * Builds output paths and reads the archive's table records field by field from the reader's
 * current position, so calls must follow the order of the records in the archive.
 */
#include "format/layout.h"

namespace kalderex {

Name OutputPath(const Name& directory, const Name& entryName) {
    Name path = directory;
    path.Append('\\');
    path.Append(entryName.View());
    return path;
}

// The reads follow the stored field order; the first failure returns at once, leaving later fields
// as they were.
Status ReadArchiveHeader(ArchiveReader& reader, ArchiveHeader& header) {
    FORWARD_IF_ERROR(ReadLong(reader, header.DirectoryCount));
    FORWARD_IF_ERROR(ReadLong(reader, header.HeaderInfo1));
    FORWARD_IF_ERROR(ReadLong(reader, header.HeaderInfo2));
    return ReadLong(reader, header.HeaderInfo3);
}

Status ReadBlockHeader(ArchiveReader& reader, BlockHeader& block) {
    FORWARD_IF_ERROR(ReadLong(reader, block.FileCount));
    FORWARD_IF_ERROR(ReadLong(reader, block.BlockInfo1));
    FORWARD_IF_ERROR(ReadLong(reader, block.BlockInfo2));
    return ReadLong(reader, block.BlockInfo3);
}

// The name's length varies, so it must be read first: after a 5-byte name, FileId starts at byte 6
// of a 22-byte record.
Status ReadFileEntry(ArchiveReader& reader, FileEntry& entry) {
    FORWARD_IF_ERROR(ReadName(reader, entry.EntryName));
    FORWARD_IF_ERROR(ReadLong(reader, entry.FileId));
    FORWARD_IF_ERROR(ReadLong(reader, entry.FileOffset));
    FORWARD_IF_ERROR(ReadLong(reader, entry.FileSize));
    return ReadLong(reader, entry.CompressedSize);
}

}  // namespace kalderex
