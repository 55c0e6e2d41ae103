// The new archive of the patch form, record by record in its order: the
// original's tables walked again, each entry kept, changed or taken out,
// the new entries at the end of their blocks, the new directories behind
// the others. One walk serves every pass: the one that writes the data
// areas and says what it does, the table writer, and the read-back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"
#include "format/name.h"
#include "host/files.h"
#include "pack/archive_tables.h"
#include "pack/patch_plan.h"

namespace kalderex::pack {

// A changed or added entry's data area, once written.
struct NewData {
    std::int32_t FileId = EntryStored;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    std::size_t FirstCheck = 0;
    std::size_t Checks = 0;
};

struct LaidEntry {
    enum class Fate { Kept, Changed, Added, Removed };
    Fate What = Fate::Kept;
    FileEntry Fields;  // as the new archive holds it (a changed or added entry's once written)
    Name Path;         // as kalderex shows it: its directory, a backslash and its name
    std::uint64_t Number = NoEntry;  // in the original; none for an added one
    std::uint32_t File = NoFile;     // changed: in PatchPlan::Files; added: in the scan
    std::size_t Data = 0;            // changed or added: its place among the new data
    bool WithoutFile = false;        // kept, stored or compressed, with no file in the folder
};

class LayoutVisitor {
public:
    virtual bool Header(const ArchiveHeader& header, std::string& failure) = 0;
    // Every name: the kept and the added ones, which the tables hold, and
    // the removed ones, which they no longer hold.
    enum class NameFate { Kept, Added, Removed };
    virtual bool DirectoryName(std::string_view name, NameFate fate, std::string& failure) = 0;
    // The blocks the tables hold.
    virtual bool Block(const BlockHeader& block, std::string& failure) = 0;
    // Every entry, the removed ones too.
    virtual bool Entry(const LaidEntry& entry, std::string& failure) = 0;

protected:
    ~LayoutVisitor() = default;
};

struct Layout {
    const PatchPlan* Plan = nullptr;
    std::uint64_t TablesEnd = 0;     // of the new tables
    std::int64_t Delta = 0;          // how far the bytes behind the tables move
    std::vector<NewData> Data;       // in the new archive's order
    std::vector<PieceCheck> Checks;  // of the new data areas, in order
};

// Walks the new archive's records in order. False with the reason, which
// names the original when its tables no longer read as they did.
bool WalkLayout(const host::FileHandle& original, const Layout& layout, LayoutVisitor& visitor,
                std::string& failure);

// The new tables as records for a table sink, every entry written anew with
// its checks among these.
TableSource LayoutTables(const host::FileHandle& original, const Layout& layout,
                         const std::vector<PieceCheck>& checks);

}  // namespace kalderex::pack
