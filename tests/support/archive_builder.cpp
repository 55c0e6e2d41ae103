/*
 * Lays out archive bytes from a described structure and walks such bytes back into entries, names
 * and field positions. Building first computes the size of the tables, so each entry's offset is
 * known when its row is written, while the data areas collect in a second string appended at the
 * end. The walkers follow the same order: a 16-byte header, the directory names, then for each
 * directory a 16-byte block head and its entries. Overridden counts, offsets and sizes are written
 * unchecked, so a layout can describe a malformed archive.
 */
#include "support/archive_builder.h"

#include <stdexcept>

namespace kalderex::test {

std::string BigEndianLong(std::int32_t value) {
    // Shifting the unsigned form works for negative values too: -1 comes out as FF FF FF FF, and
    // 258 as 00 00 01 02.
    auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string BigEndianWord(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

EntryLayout Stored(std::string name, std::string content) {
    EntryLayout entry;
    entry.Name = std::move(name);
    entry.Data = std::move(content);
    return entry;
}

EntryLayout Compressed(std::string name, std::string stream, std::int32_t fileSize) {
    EntryLayout entry;
    entry.Name = std::move(name);
    // With this id BuildArchive writes the stream's length as CompressedSize by default, where
    // other ids get 0. The given fileSize is not compared with what the stream decodes to.
    entry.FileId = 64;
    entry.Data = std::move(stream);
    entry.FileSize = fileSize;
    return entry;
}

EntryLayout Unknown(std::string name, std::int32_t fileId) {
    EntryLayout entry;
    entry.Name = std::move(name);
    entry.FileId = fileId;
    // A set offset, even 0, keeps BuildArchive from placing a data area for this entry.
    entry.FileOffset = 0;
    entry.FileSize = 0;
    return entry;
}

EntryLayout Sized(EntryLayout entry, std::optional<std::int32_t> fileSize,
                  std::optional<std::int32_t> compressedSize) {
    // Tests whether a value was given, not whether it is nonzero, so an explicit 0 is written into
    // the entry.
    if (fileSize) entry.FileSize = fileSize;
    if (compressedSize) entry.CompressedSize = compressedSize;
    return entry;
}

EntryLayout At(EntryLayout entry, std::int32_t fileOffset) {
    entry.FileOffset = fileOffset;
    return entry;
}

static std::string LengthPrefixed(const std::string& name) {
    // The length is stored in a single byte; a longer name would wrap it and every field behind
    // the name would be read from the wrong place.
    if (name.size() > 255) throw std::invalid_argument("a name holds at most 255 bytes");
    return static_cast<char>(name.size()) + name;
}

std::size_t TablesSize(const ArchiveLayout& layout) {
    std::size_t size = 16;
    for (const auto& directory : layout.Directories) size += 1 + directory.Name.size();
    for (const auto& directory : layout.Directories) {
        size += 16;
        // One length byte and four 4-byte fields make 17. A layout of one directory "." with one
        // entry "A" takes 16 + 2 + 16 + 18 = 52 bytes. Overridden counts play no part: only the
        // directories and entries present are measured.
        for (const auto& entry : directory.Entries) size += 17 + entry.Name.size();
    }
    return size;
}

std::int32_t DataBehindTables(const EntryLayout& entry) {
    ArchiveLayout layout;
    // Only the length of the entry's name affects the result, so a test can ask for the position
    // before it settles the offset or the data.
    layout.Directories = {{".", {entry}}};
    return static_cast<std::int32_t>(TablesSize(layout));
}

std::string BuildArchive(const ArchiveLayout& layout) {
    // Where the next data area goes. The trailer lies between tables and data, so 52 bytes of
    // tables and a 4-byte trailer put the first area at 56.
    std::size_t next = TablesSize(layout) + layout.Trailer.size();
    std::string data;
    std::string out;
    out += BigEndianLong(
        layout.DirectoryCount.value_or(static_cast<std::int32_t>(layout.Directories.size())));
    for (std::int32_t info : layout.HeaderInfo) out += BigEndianLong(info);
    for (const auto& directory : layout.Directories) out += LengthPrefixed(directory.Name);
    for (const auto& directory : layout.Directories) {
        out += BigEndianLong(
            directory.FileCount.value_or(static_cast<std::int32_t>(directory.Entries.size())));
        for (std::int32_t info : directory.BlockInfo) out += BigEndianLong(info);
        for (const auto& entry : directory.Entries) {
            std::int32_t offset;
            // An entry with its own offset adds nothing to data and leaves next alone, so the
            // entry after it is placed as if this one were not there. Its Data still supplies the
            // default sizes below.
            if (entry.FileOffset) {
                offset = *entry.FileOffset;
            } else {
                offset = static_cast<std::int32_t>(next);
                next += entry.Data.size();
                data += entry.Data;
            }
            auto length = static_cast<std::int32_t>(entry.Data.size());
            out += LengthPrefixed(entry.Name);
            out += BigEndianLong(entry.FileId);
            out += BigEndianLong(offset);
            out += BigEndianLong(entry.FileSize.value_or(length));
            out += BigEndianLong(entry.CompressedSize.value_or(entry.FileId == 64 ? length : 0));
        }
    }
    return out + layout.Trailer + data;
}

std::string OneDirectory(const std::string& directory, std::vector<EntryLayout> entries) {
    ArchiveLayout layout;
    layout.Directories.push_back({directory, std::move(entries)});
    return BuildArchive(layout);
}

std::string OneStoredFile(const std::string& directory, const std::string& name) {
    return OneDirectory(directory, {Stored(name, "x")});
}

std::vector<std::size_t> FieldPositions(const std::string& archive) {
    // Reads four bytes, highest first; at() throws std::out_of_range when the archive ends inside
    // them.
    auto longAt = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(archive.at(at + i));
        return static_cast<std::int32_t>(value);
    };
    std::vector<std::size_t> fields;
    const std::int32_t directories = longAt(0);
    std::size_t at = 16;
    for (std::int32_t i = 0; i < directories; ++i)
        at += 1 + std::size_t{static_cast<unsigned char>(archive.at(at))};
    for (std::int32_t k = 0; k < directories; ++k) {
        const std::int32_t files = longAt(at);
        // Steps over the file count and the three values of BlockInfo.
        at += 16;
        for (std::int32_t j = 0; j < files; ++j) {
            at += 1 + std::size_t{static_cast<unsigned char>(archive.at(at))};
            // The position is now just behind the name, on FileId; the other three fields follow
            // at +4, +8 and +12.
            fields.push_back(at);
            at += 16;
        }
    }
    return fields;
}

std::vector<std::string> DirectoryNames(const std::string& archive) {
    std::vector<std::string> names;
    const std::int32_t directories = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<unsigned char>(archive.at(0))) << 24 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(archive.at(1))) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(archive.at(2))) << 8 |
        static_cast<unsigned char>(archive.at(3)));
    std::size_t at = 16;
    // A count with its top bit set is negative here, so the loop does not run and no names are
    // returned.
    for (std::int32_t i = 0; i < directories; ++i) {
        const std::size_t length = static_cast<unsigned char>(archive.at(at));
        names.push_back(archive.substr(at + 1, length));
        at += 1 + length;
    }
    return names;
}

std::vector<ReadEntry> ReadEntries(const std::string& archive) {
    auto longAt = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(archive.at(at + i));
        return static_cast<std::int32_t>(value);
    };
    const std::vector<std::string> names = DirectoryNames(archive);
    std::size_t at = 16;
    // The prefix byte and length of each name lead past the name table to the first directory's
    // block.
    for (const std::string& name : names) at += 1 + name.size();
    std::vector<ReadEntry> entries;
    for (const std::string& directory : names) {
        const std::int32_t files = longAt(at);
        at += 16;
        for (std::int32_t j = 0; j < files; ++j) {
            ReadEntry entry;
            entry.Directory = directory;
            const std::size_t length = static_cast<unsigned char>(archive.at(at));
            entry.Name = archive.substr(at + 1, length);
            at += 1 + length;
            entry.FileId = longAt(at);
            entry.FileOffset = longAt(at + 4);
            entry.FileSize = longAt(at + 8);
            entry.CompressedSize = longAt(at + 12);
            at += 16;
            const std::int32_t size = entry.FileId == 32   ? entry.FileSize
                                      : entry.FileId == 64 ? entry.CompressedSize
                                                           : 0;
            // A size of zero or less leaves Data empty without looking at the offset. Otherwise
            // the offset counts from the start of the archive: substr throws when it lies past the
            // end and returns fewer bytes when the area runs over the end.
            if (size > 0)
                entry.Data = archive.substr(static_cast<std::uint32_t>(entry.FileOffset),
                                            static_cast<std::size_t>(size));
            entries.push_back(entry);
        }
    }
    return entries;
}

std::string Text(std::size_t size) {
    std::string text;
    for (std::size_t line = 0; text.size() < size; ++line) {
        text += "line " + std::to_string(line) + " of the text\r\n";
    }
    return text.substr(0, size);
}

std::string Hex(std::string_view text) {
    std::string out;
    // The high digit waiting for its low one, or -1 between bytes.
    int pending = -1;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        // Anything that is no hex digit is skipped wherever it stands, even inside a pair: "4 1"
        // gives the one byte 4 * 16 + 1 = 65, as "41" does.
        if (digit < 0) continue;
        if (pending < 0) {
            pending = digit;
        } else {
            out += static_cast<char>(pending * 16 + digit);
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

}  // namespace kalderex::test
