// A new archive's tables as a stream of records in their order (the
// header, the directory names, each block's header and its entries), made
// by the form that writes them and handed to a sink: the format's table
// writer, which writes them into the archive or only counts their bytes,
// or the read-back, which checks the archive against them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "format/status.h"
#include "format/table_writer.h"
#include "pack/areas.h"
#include "pack/new_archive.h"

namespace kalderex::pack {

class TableSink {
public:
    virtual bool Header(const ArchiveHeader& header, std::string& failure) = 0;
    virtual bool DirectoryName(std::string_view name, std::string& failure) = 0;
    virtual bool Block(const BlockHeader& block, std::string& failure) = 0;
    // An entry, with the checks of its data area when it is written anew
    // (none for an entry kept as it was).
    virtual bool Entry(const FileEntry& entry, std::span<const PieceCheck> checks,
                       std::string& failure) = 0;

protected:
    ~TableSink() = default;
};

// Hands the tables' records to the sink, in order; false with the reason.
using TableSource = std::function<bool(TableSink& sink, std::string& failure)>;

// Writes the records into the archive from position 0 on (archive null:
// only counts them), and sets size to their bytes. False with the reason.
bool WriteTables(const TableSource& source, NewArchive* archive, std::uint64_t& size,
                 std::string& failure);

}  // namespace kalderex::pack
