// The tables of an archive as kalderex-pack writes them: the header, the
// directory-name table and the directory blocks with their file entries,
// every Info field 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalderex::pack {

struct TableEntry {
    std::string Name;  // DOS bytes, at most 255
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
};

struct TableDirectory {
    std::string Name;  // DOS text, levels separated by backslashes
    std::vector<TableEntry> Entries;
};

// Appends a Long: 4 bytes, big-endian, two's complement.
void AppendLong(std::string& out, std::int32_t value);

// The size of the tables: where the first data area behind them begins.
std::size_t TablesSize(const std::vector<TableDirectory>& directories);

// The tables' bytes, TablesSize of them.
std::string TablesBytes(const std::vector<TableDirectory>& directories);

}  // namespace kalderex::pack
