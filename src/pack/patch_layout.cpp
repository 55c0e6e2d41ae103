/*
 * Replays the original's tables as the new archive's records and hands them to a visitor one at a
 * time, with the edits of the PatchPlan applied. Changed and added entries find their NewData by
 * counting alone, so every walk over one plan has to meet them in the same order. A walk made
 * before any data is written already gives the right names and counts, which is enough to size the
 * new tables; a later one fills in offsets, sizes and checks. A visitor that returns false ends
 * the walk.
 */
#include "pack/patch_layout.h"

#include <algorithm>
#include <memory>

#include "pack/archive_read.h"

namespace kalderex::pack {
namespace {

// A position moved by the distance, as a Long (unknown entries may hold
// any number: it wraps, as the 32 bits of the field do).
std::int32_t Moved(std::int32_t offset, std::int64_t delta) {
    // Read as unsigned first: offset -16 is 4294967280, and moved by 32 it becomes 4294967312,
    // which the 32 bits hold as 16.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::int64_t>(static_cast<std::uint32_t>(offset)) + delta));
}

// Good for one Run: data_ counts on from zero and is not set back.
class LayoutWalk {
public:
    LayoutWalk(const host::FileHandle& original, const Layout& layout, LayoutVisitor& visitor)
        : original_(original), layout_(layout), plan_(*layout.Plan), visitor_(visitor) {}

    bool Run(std::string& failure) {
        auto walk = std::make_unique<ArchiveWalk>();
        if (!StartOriginal(original_, *walk, failure)) return false;
        ArchiveHeader header = walk->Tables.Header;
        // With 10 directories, 2 removed blocks and 3 new directories the header says 11.
        std::int64_t removedBlocks = 0;
        for (const BlockState& block : plan_.Blocks) removedBlocks += block.Remove ? 1 : 0;
        header.DirectoryCount =
            static_cast<std::int32_t>(header.DirectoryCount - removedBlocks +
                                      static_cast<std::int64_t>(plan_.NewDirectories.size()));
        if (!visitor_.Header(header, failure)) return false;
        // Names and blocks run in parallel, so the count of names passed is the block's index in
        // the plan. A name beyond the plan's blocks counts as kept.
        std::size_t block = 0;
        for (const DirectoryNode* node = walk->Tables.Names.Head; node != nullptr;
             node = NextNode(node), ++block) {
            const bool removed = block < plan_.Blocks.size() && plan_.Blocks[block].Remove;
            if (!visitor_.DirectoryName(
                    NodeName(node),
                    removed ? LayoutVisitor::NameFate::Removed : LayoutVisitor::NameFate::Kept,
                    failure))
                return false;
        }
        for (const NewDirectory& directory : plan_.NewDirectories) {
            if (!visitor_.DirectoryName(directory.Name, LayoutVisitor::NameFate::Added, failure))
                return false;
        }
        // MatchEntries filled these three lists in table order and put an entry in at most one of
        // them. Comparing with the front of each list is therefore enough, as long as a match
        // moves its cursor on.
        auto candidate = plan_.Candidates.begin();
        auto removed = plan_.Removed.begin();
        auto withoutFile = plan_.WithoutFile.begin();
        bool inBlock = false;
        for (TableStep step = TableStep::Block;;) {
            if (!NextStep(*walk, step, failure)) {
                // StartOriginal adds this prefix itself, NextStep does not. A visitor's own
                // failure passes through unchanged.
                failure = "original archive: " + failure;
                return false;
            }
            const TableWalk& at = walk->Tables.Walk;
            if (step != TableStep::Entry) {
                // The next block, or the end, closes the block before it. current_ and directory_
                // still name that one here, so its additions go out before they are overwritten.
                if (inBlock && !Additions(current_, directory_, failure)) return false;
                if (step == TableStep::End) break;
                current_ = static_cast<std::size_t>(at.BlockNumber);
                directory_ = at.Directory;
                const BlockState& state = plan_.Blocks[current_];
                // A removed block gets no header and no additions, but its entries still reach the
                // visitor below, as removed.
                inBlock = !state.Remove;
                if (!inBlock) continue;
                BlockHeader written = at.Block;
                // 5 entries with 2 removed and 1 added give 4. With neither, the count field
                // passes on as it was read.
                if (state.Removed > 0 || state.AddedCount > 0)
                    written.FileCount =
                        static_cast<std::int32_t>(state.Entries - state.Removed + state.AddedCount);
                if (!visitor_.Block(written, failure)) return false;
                continue;
            }
            LaidEntry entry;
            entry.Number = at.EntryNumber;
            entry.Fields = at.Entry;
            entry.Path = EntryPath(*walk);
            if (candidate != plan_.Candidates.end() && candidate->Number == at.EntryNumber) {
                // The cursor moves even when the file is unchanged, or later candidates would
                // never match. Several entries may share a file; the question is put to the file,
                // so they change together.
                const std::uint32_t file = (candidate++)->File;
                if (IsChanged(plan_, file)) {
                    entry.What = LaidEntry::Fate::Changed;
                    entry.File = file;
                }
            }
            if (removed != plan_.Removed.end() && *removed == at.EntryNumber) {
                ++removed;
                entry.What = LaidEntry::Fate::Removed;
            }
            if (withoutFile != plan_.WithoutFile.end() && *withoutFile == at.EntryNumber) {
                ++withoutFile;
                entry.WithoutFile = true;
            }
            if (entry.What == LaidEntry::Fate::Changed) {
                entry.Data = data_++;
                // While the data areas are being written this record is not there yet, and Fields
                // keeps the original's values; AreasPass picks the kind of area from that FileId.
                if (entry.Data < layout_.Data.size()) {
                    const NewData& data = layout_.Data[entry.Data];
                    entry.Fields.FileOffset = data.FileOffset;
                    entry.Fields.FileSize = data.FileSize;
                    // A stored entry's CompressedSize is kept.
                    if (data.FileId == EntryCompressed)
                        entry.Fields.CompressedSize = data.CompressedSize;
                }
            } else if (plan_.Restructured && DataPosition(entry.Fields) >= plan_.TablesEnd) {
                // If the tables end at 1040 instead of 1000, an offset of 5000 becomes 5040, while
                // one of 200 stays. During the first count Delta is still 0, which does no harm,
                // as only the size is wanted then.
                entry.Fields.FileOffset = Moved(entry.Fields.FileOffset, layout_.Delta);
            }
            if (!visitor_.Entry(entry, failure)) return false;
        }
        // The new directories' blocks, behind the others.
        for (std::size_t i = 0; i < plan_.NewDirectories.size(); ++i) {
            // Additions number new directories from the end of the old blocks: behind 10 old
            // blocks the first new one is 10.
            const std::size_t number = plan_.Blocks.size() + i;
            // May stay 0: an empty folder still gets its block.
            std::size_t count = 0;
            for (const Addition& added : plan_.Added) count += added.Block == number ? 1 : 0;
            BlockHeader fresh;
            fresh.FileCount = static_cast<std::int32_t>(count);
            if (!visitor_.Block(fresh, failure)) return false;
            if (!Additions(number, Name(plan_.NewDirectories[i].Name), failure)) return false;
        }
        return true;
    }

private:
    // The new entries of a block, at its end.
    bool Additions(std::size_t block, const Name& directory, std::string& failure) {
        std::size_t first = 0;
        std::size_t count = 0;
        if (block < plan_.Blocks.size()) {
            first = plan_.Blocks[block].AddedFirst;
            count = plan_.Blocks[block].AddedCount;
        } else {
            // New directories have no BlockState to hold their range, so it is searched for;
            // PlaceNewFiles sorted Added by block.
            const auto begin = std::lower_bound(
                plan_.Added.begin(), plan_.Added.end(), block,
                [](const Addition& added, std::size_t value) { return added.Block < value; });
            first = static_cast<std::size_t>(begin - plan_.Added.begin());
            while (first + count < plan_.Added.size() && plan_.Added[first + count].Block == block)
                ++count;
        }
        for (std::size_t i = first; i < first + count; ++i) {
            const Addition& added = plan_.Added[i];
            LaidEntry entry;
            entry.What = LaidEntry::Fate::Added;
            entry.File = added.File;
            entry.Fields.EntryName = Name(added.Name);
            entry.Path = OutputPath(directory, entry.Fields.EntryName);
            entry.Data = data_++;
            if (entry.Data < layout_.Data.size()) {
                const NewData& data = layout_.Data[entry.Data];
                entry.Fields.FileId = data.FileId;
                entry.Fields.FileOffset = data.FileOffset;
                entry.Fields.FileSize = data.FileSize;
                entry.Fields.CompressedSize = data.CompressedSize;
            }
            if (!visitor_.Entry(entry, failure)) return false;
        }
        return true;
    }

    const host::FileHandle& original_;
    // Held by reference, so that records appended to Data during the walk are seen.
    const Layout& layout_;
    const PatchPlan& plan_;
    LayoutVisitor& visitor_;
    std::size_t data_ = 0;
    std::size_t current_ = 0;
    Name directory_;
};

// The layout's records as the tables hold them.
class TablesOfLayout final : public LayoutVisitor {
public:
    TablesOfLayout(TableSink& sink, const Layout& layout, const std::vector<PieceCheck>& checks)
        : sink_(sink), layout_(layout), checks_(checks) {}
    bool Header(const ArchiveHeader& header, std::string& failure) override {
        return sink_.Header(header, failure);
    }
    bool DirectoryName(std::string_view name, NameFate fate, std::string& failure) override {
        // A removed name is skipped with true, since false would stop the walk.
        return fate == NameFate::Removed || sink_.DirectoryName(name, failure);
    }
    bool Block(const BlockHeader& block, std::string& failure) override {
        return sink_.Block(block, failure);
    }
    bool Entry(const LaidEntry& entry, std::string& failure) override {
        if (entry.What == LaidEntry::Fate::Removed) return true;
        std::span<const PieceCheck> checks;
        // While the tables are only counted, no data is written yet.
        if (entry.What != LaidEntry::Fate::Kept && entry.Data < layout_.Data.size()) {
            const NewData& data = layout_.Data[entry.Data];
            // FirstCheck 3 and Checks 2 take checks 3 and 4. A kept entry goes to the sink with an
            // empty span.
            checks = std::span(checks_.data() + data.FirstCheck, data.Checks);
        }
        return sink_.Entry(entry.Fields, checks, failure);
    }

private:
    TableSink& sink_;
    const Layout& layout_;
    const std::vector<PieceCheck>& checks_;
};

}  // namespace

bool WalkLayout(const host::FileHandle& original, const Layout& layout, LayoutVisitor& visitor,
                std::string& failure) {
    LayoutWalk walk(original, layout, visitor);
    return walk.Run(failure);
}

TableSource LayoutTables(const host::FileHandle& original, const Layout& layout,
                         const std::vector<PieceCheck>& checks) {
    // Captures references: the original, the layout and the checks must outlive the returned
    // source. Each call walks afresh and sees the layout as it is by then.
    return [&original, &layout, &checks](TableSink& sink, std::string& failure) {
        TablesOfLayout tables(sink, layout, checks);
        return WalkLayout(original, layout, tables, failure);
    };
}

}  // namespace kalderex::pack
