// The archive's layout, all numbers big-endian:
//
//   header           four Longs: DirectoryCount, HeaderInfo1 to 3
//   name table       DirectoryCount names (a length byte, then the bytes)
//   directory blocks DirectoryCount times: four Longs (FileCount,
//                    BlockInfo1 to 3), then FileCount file entries
//   file entry       a name, then four Longs: FileId, FileOffset, FileSize,
//                    CompressedSize
//   data             anywhere, at FileOffset: FileSize bytes of a stored
//                    entry, or the chunk stream of a compressed one
//
// The chunk stream: chunks back to back, each a Word header (bit 15 set: raw
// chunk; bits 0 to 14: the payload length L, 0 to 32767) followed by L
// payload bytes (format/chunk_format.h, format/decode.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/archive_reader.h"
#include "format/name.h"
#include "format/status.h"

namespace kalderex {

struct ArchiveHeader {
    std::int32_t DirectoryCount = 0;  // names in the table, and directory blocks
    std::int32_t HeaderInfo1 = 0;     // the three others mean nothing to the reader
    std::int32_t HeaderInfo2 = 0;
    std::int32_t HeaderInfo3 = 0;
};

struct BlockHeader {
    std::int32_t FileCount = 0;
    std::int32_t BlockInfo1 = 0;
    std::int32_t BlockInfo2 = 0;
    std::int32_t BlockInfo3 = 0;
};

// FileId: how the data is held. Every other value is an entry of unknown
// format, which has no data to extract.
inline constexpr std::int32_t EntryStored = 32;
inline constexpr std::int32_t EntryCompressed = 64;

struct FileEntry {
    Name EntryName;
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
};

// The sizes of the records in the tables.
inline constexpr std::uint64_t ArchiveHeaderSize = 16;
inline constexpr std::uint64_t BlockHeaderSize = 16;
inline constexpr std::uint64_t EntryFieldsSize =
    16;  // FileId, FileOffset, FileSize, CompressedSize
// A name in the name table: its length byte and its bytes.
inline constexpr std::uint64_t NameRecordSize(std::size_t nameLength) { return 1 + nameLength; }
// A file entry: its name, then its four Longs.
inline constexpr std::uint64_t EntryRecordSize(std::size_t nameLength) {
    return 1 + nameLength + EntryFieldsSize;
}

// The path an entry is extracted to, and the report shows: its directory's
// name, a backslash and its own name, cut at 255 bytes.
Name OutputPath(const Name& directory, const Name& entryName);

// A negative FileOffset is the unsigned 32-bit position it encodes.
inline std::uint64_t DataPosition(const FileEntry& entry) {
    return static_cast<std::uint32_t>(entry.FileOffset);
}

// Each reads all of its record's fields from the current position on; a
// failure leaves the record partly filled.
Status ReadArchiveHeader(ArchiveReader& reader, ArchiveHeader& header);
Status ReadBlockHeader(ArchiveReader& reader, BlockHeader& block);
Status ReadFileEntry(ArchiveReader& reader, FileEntry& entry);

}  // namespace kalderex
