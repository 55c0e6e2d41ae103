// Builds archives for tests: the layout with every field chosen by the
// test, data areas placed behind the tables unless an offset is given, and
// raw bytes anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalderex::test {

std::string BigEndianLong(std::int32_t value);
std::string BigEndianWord(std::uint16_t value);

struct EntryLayout {
    std::string Name;
    std::int32_t FileId = 32;
    std::string Data;                            // the data area's bytes
    std::optional<std::int32_t> FileOffset;      // default: placed behind the tables
    std::optional<std::int32_t> FileSize;        // default: Data's length
    std::optional<std::int32_t> CompressedSize;  // default: Data's length (compressed), 0 otherwise
};

struct DirectoryLayout {
    std::string Name;
    std::vector<EntryLayout> Entries;
    std::optional<std::int32_t> FileCount;  // default: the number of entries
    std::int32_t BlockInfo[3] = {0, 0, 0};
};

struct ArchiveLayout {
    std::vector<DirectoryLayout> Directories;
    std::optional<std::int32_t> DirectoryCount;  // default: the number of directories
    std::int32_t HeaderInfo[3] = {0, 0, 0};
    std::string Trailer;  // raw bytes after the tables, before the data areas
};

EntryLayout Stored(std::string name, std::string content);
// A compressed entry whose data area is the given chunk stream.
EntryLayout Compressed(std::string name, std::string stream, std::int32_t fileSize);
EntryLayout Unknown(std::string name, std::int32_t fileId);
// The entry with the sizes that are given set, the others left as they are.
EntryLayout Sized(EntryLayout entry, std::optional<std::int32_t> fileSize,
                  std::optional<std::int32_t> compressedSize = {});
// The entry with its data at the offset, the data area left out.
EntryLayout At(EntryLayout entry, std::int32_t fileOffset);

// The archive's bytes. Data areas without an offset follow the tables (and
// the trailer) in entry order.
std::string BuildArchive(const ArchiveLayout& layout);

// The archive of one directory holding the entries; and of one directory
// holding one stored file of the content "x".
std::string OneDirectory(const std::string& directory, std::vector<EntryLayout> entries);
std::string OneStoredFile(const std::string& directory, const std::string& name);

// The size of the header, name table and blocks of the layout: where the
// first data area without an offset begins when there is no trailer.
std::size_t TablesSize(const ArchiveLayout& layout);

// Where the data of the entry lies when it is the one entry of an archive
// whose one directory is ".": right behind the tables.
std::int32_t DataBehindTables(const EntryLayout& entry);

// The archive positions of every entry's FileId, read from the tables of
// a well-formed archive, in archive order: one for each entry.
std::vector<std::size_t> FieldPositions(const std::string& archive);

// An entry as a well-formed archive's tables hold it, with its directory's
// name and the bytes its data area holds (a stored entry's FileSize bytes,
// a compressed entry's CompressedSize bytes; none for any other).
struct ReadEntry {
    std::string Directory;
    std::string Name;
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    std::string Data;
};

// Every entry of a well-formed archive, in archive order; and the names of
// its directory-name table.
std::vector<ReadEntry> ReadEntries(const std::string& archive);
std::vector<std::string> DirectoryNames(const std::string& archive);

// Numbered lines of text, cut to size bytes.
std::string Text(std::size_t size);

// Bytes from hexadecimal text such as "00 03 FF 41 42".
std::string Hex(std::string_view text);

}  // namespace kalderex::test
