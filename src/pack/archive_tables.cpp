/*
 * Lays out the bytes that open an archive: a count, the directory names, then one block of entries
 * per directory in the same order, so that position alone ties a block to its name. TablesSize
 * adds up the same layout without building it, so a change to what TablesBytes appends has to be
 * made in both.
 */
#include "pack/archive_tables.h"

namespace kalderex::pack {
namespace {

constexpr std::size_t HeaderSize = 16;
constexpr std::size_t BlockHeaderSize = 16;
constexpr std::size_t EntryFieldsSize = 16;  // FileId, FileOffset, FileSize, CompressedSize

void AppendName(std::string& out, const std::string& name) {
    // The length prefix is a single byte, so a name must not exceed 255 bytes: at 256 the prefix
    // would be 0 with all the bytes still following.
    out += static_cast<char>(static_cast<unsigned char>(name.size()));
    out += name;
}

}  // namespace

void AppendLong(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(static_cast<unsigned char>(bits >> shift));
}

std::size_t TablesSize(const std::vector<TableDirectory>& directories) {
    std::size_t size = HeaderSize;
    for (const TableDirectory& directory : directories) {
        // One directory "A" holding one entry "B.TXT" comes to 16 + (1 + 1 + 16) + (1 + 5 + 16) =
        // 56 bytes.
        size += 1 + directory.Name.size() + BlockHeaderSize;
        for (const TableEntry& entry : directory.Entries)
            size += 1 + entry.Name.size() + EntryFieldsSize;
    }
    return size;
}

std::string TablesBytes(const std::vector<TableDirectory>& directories) {
    std::string out;
    out.reserve(TablesSize(directories));
    AppendLong(out, static_cast<std::int32_t>(directories.size()));
    for (int i = 0; i < 3; ++i) AppendLong(out, 0);
    for (const TableDirectory& directory : directories) AppendName(out, directory.Name);
    for (const TableDirectory& directory : directories) {
        AppendLong(out, static_cast<std::int32_t>(directory.Entries.size()));
        for (int i = 0; i < 3; ++i) AppendLong(out, 0);
        for (const TableEntry& entry : directory.Entries) {
            AppendName(out, entry.Name);
            AppendLong(out, entry.FileId);
            AppendLong(out, entry.FileOffset);
            AppendLong(out, entry.FileSize);
            AppendLong(out, entry.CompressedSize);
        }
    }
    return out;
}

}  // namespace kalderex::pack
