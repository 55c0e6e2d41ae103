/*
 * Turns table records into bytes in one buffer, which goes to the target whenever the next piece
 * would not fit. StartTables takes the expected counts from the header, and each later record is
 * checked against them and lowers its own before its bytes are put, which enforces the table
 * order. FinishTables passes on the rest once nothing is owed.
 */
#include "format/table_writer.h"

#include <cstring>

#include "format/error_codes.h"

namespace kalderex {
namespace {

Status Flush(TableWriter& writer) {
    if (writer.Used == 0) return {};
    const std::size_t count = writer.Used;
    // Emptied before the write, so a failed piece is not sent again and a writer that only counts
    // can go on filling.
    writer.Used = 0;
    if (writer.Target.Write == nullptr) return {};
    const int code = writer.Target.Write(writer.Target.Context, writer.Buffer.data(), count);
    // Size includes the buffered bytes, so the difference is the table offset where this piece
    // begins.
    RETURN_ERROR_IF(code != 0, code, "WriteTables", writer.Size - count);
    return {};
}

// The buffer has room for every record at once (an entry: 272 bytes).
Status Put(TableWriter& writer, const void* bytes, std::size_t count) {
    // Fields are put one by one, so a record may be split between two writes: with 16382 bytes
    // used, a Long first sends those 16382.
    if (writer.Buffer.size() - writer.Used < count) FORWARD_IF_ERROR(Flush(writer));
    std::memcpy(writer.Buffer.data() + writer.Used, bytes, count);
    writer.Used += count;
    writer.Size += count;
    return {};
}

Status PutLong(TableWriter& writer, std::int32_t value) {
    // The highest byte goes first: 258 becomes 0, 0, 1, 2.
    const auto bits = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
        static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    return Put(writer, bytes, sizeof bytes);
}

Status PutName(TableWriter& writer, std::string_view name) {
    // Names must fit the single length byte: 256 would be stored as 0.
    const auto length = static_cast<unsigned char>(name.size());
    FORWARD_IF_ERROR(Put(writer, &length, 1));
    return Put(writer, name.data(), name.size());
}

std::int64_t AtLeastZero(std::int32_t count) { return count > 0 ? count : 0; }

}  // namespace

Status StartTables(TableWriter& writer, ByteTarget target, const ArchiveHeader& header) {
    writer.Target = target;
    writer.Size = 0;
    writer.Used = 0;
    // Only the counts are raised to 0; a negative DirectoryCount is still written as given.
    writer.NamesLeft = writer.BlocksLeft = AtLeastZero(header.DirectoryCount);
    writer.EntriesLeft = 0;
    FORWARD_IF_ERROR(PutLong(writer, header.DirectoryCount));
    FORWARD_IF_ERROR(PutLong(writer, header.HeaderInfo1));
    FORWARD_IF_ERROR(PutLong(writer, header.HeaderInfo2));
    return PutLong(writer, header.HeaderInfo3);
}

Status WriteDirectoryName(TableWriter& writer, std::string_view name) {
    RETURN_ERROR_IF(writer.NamesLeft == 0 || name.size() > Name::Capacity, RecordOutOfPlace,
                    "WriteDirectoryName", writer.Size);
    --writer.NamesLeft;
    return PutName(writer, name);
}

Status WriteBlockHeader(TableWriter& writer, const BlockHeader& block) {
    RETURN_ERROR_IF(writer.NamesLeft > 0 || writer.BlocksLeft == 0 || writer.EntriesLeft > 0,
                    RecordOutOfPlace, "WriteBlockHeader", writer.Size);
    --writer.BlocksLeft;
    // A FileCount of 0 or less leaves no entries owed, so the next block header may follow at
    // once.
    writer.EntriesLeft = AtLeastZero(block.FileCount);
    FORWARD_IF_ERROR(PutLong(writer, block.FileCount));
    FORWARD_IF_ERROR(PutLong(writer, block.BlockInfo1));
    FORWARD_IF_ERROR(PutLong(writer, block.BlockInfo2));
    return PutLong(writer, block.BlockInfo3);
}

Status WriteFileEntry(TableWriter& writer, const FileEntry& entry) {
    RETURN_ERROR_IF(writer.EntriesLeft == 0, RecordOutOfPlace, "WriteFileEntry", writer.Size);
    --writer.EntriesLeft;
    FORWARD_IF_ERROR(PutName(writer, entry.EntryName.View()));
    FORWARD_IF_ERROR(PutLong(writer, entry.FileId));
    FORWARD_IF_ERROR(PutLong(writer, entry.FileOffset));
    FORWARD_IF_ERROR(PutLong(writer, entry.FileSize));
    return PutLong(writer, entry.CompressedSize);
}

Status FinishTables(TableWriter& writer) {
    // When records are owed, the buffered bytes stay unwritten, though earlier pieces may have
    // reached the target.
    RETURN_ERROR_IF(writer.NamesLeft > 0 || writer.BlocksLeft > 0 || writer.EntriesLeft > 0,
                    RecordOutOfPlace, "FinishTables", writer.Size);
    return Flush(writer);
}

}  // namespace kalderex
