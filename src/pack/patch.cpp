#include "pack/patch.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "host/new_file.h"
#include "pack/archive_read.h"
#include "pack/areas.h"
#include "pack/entry_key.h"
#include "pack/failure.h"
#include "pack/folder_file.h"
#include "pack/new_archive.h"
#include "pack/outcome.h"
#include "pack/patch_layout.h"
#include "pack/patch_plan.h"
#include "pack/progress.h"
#include "pack/read_back.h"
#include "pack/target.h"
#include "pack/workers.h"
#include "report/piece.h"
#include "text/utf8_scan.h"

namespace kalderex::pack {
namespace {

// The entries' lines, from the first fields read: a line of the kind and
// sizes of a kept entry, which --verbose lists.
std::string KeptLine(std::string_view path, const FileEntry& fields) {
    if (Known(fields))
        return EntryLine(path, fields.FileId, fields.FileSize, fields.CompressedSize, "kept, ");
    return std::string(path) + ": kept, FileId " + FormatInteger(fields.FileId);
}

// "PATH holds UTF-8 text ...": a file that the game would show as its
// bytes, as code page 437, where it may have been meant as UTF-8.
std::string TextWarning(const FolderFile& file, bool replaces) {
    const std::string shown = ShownRelative(file.Relative);
    return "kalderex-pack: warning: " + shown + " is UTF-8 text with characters beyond ASCII" +
           (replaces ? ", and the entry it replaces is not" : "") +
           ": the game shows its bytes as code page 437 (--utf8 " + shown +
           " stores it as code page 437)";
}

// The pass that writes the data areas, in the new archive's order, and
// says what it does as it does it.
class AreasPass final : public LayoutVisitor {
public:
    AreasPass(const PackCommand& command, Listing& listing, const PatchPlan& plan, Layout& layout,
              AreaWriter& writer)
        : command_(command), listing_(listing), plan_(plan), layout_(layout), writer_(writer) {}

    bool Header(const ArchiveHeader&, std::string&) override { return true; }
    bool DirectoryName(std::string_view name, NameFate fate, std::string& failure) override {
        if (fate == NameFate::Kept || Quiet()) return true;
        const std::string line =
            std::string(name) +
            (fate == NameFate::Added ? ": added, directory" : ": removed, directory");
        return Out(line, failure);
    }
    bool Block(const BlockHeader&, std::string&) override { return true; }
    bool Entry(const LaidEntry& entry, std::string& failure) override {
        switch (entry.What) {
            case LaidEntry::Fate::Removed:
                return Quiet() || Out(std::string(entry.Path.View()) + ": removed", failure);
            case LaidEntry::Fate::Kept:
                if (entry.WithoutFile && !Quiet()) {
                    std::string relative;
                    (void)EntryHostPath(entry.Path, relative);
                    if (!Error("kept, no file in the folder: " + ShownRelative(relative), failure))
                        return false;
                }
                if (command_.Say == Verbosity::Verbose)
                    return Out(KeptLine(entry.Path.View(), entry.Fields), failure);
                return true;
            case LaidEntry::Fate::Changed:
            case LaidEntry::Fate::Added: break;
        }
        const bool added = entry.What == LaidEntry::Fate::Added;
        const FolderFile& file =
            added ? plan_.Scan->Files[entry.File] : FileOf(plan_, plan_.Files[entry.File]);
        const bool oldText = !added && plan_.Files[entry.File].OldText;
        const AreaKind kind = added                                    ? AreaKind::Smaller
                              : entry.Fields.FileId == EntryCompressed ? AreaKind::Compressed
                                                                       : AreaKind::Stored;
        const Name path = entry.Path;
        auto placed = [this, added, oldText, &file, path](const Area& area, std::string&) {
            NewData data;
            data.FileId = area.FileId;
            data.FileOffset = static_cast<std::int32_t>(area.Offset);
            data.FileSize = area.FileSize;
            data.CompressedSize =
                area.FileId == EntryCompressed ? static_cast<std::int32_t>(area.Size) : 0;
            data.FirstCheck = area.FirstCheck;
            data.Checks = area.Checks;
            layout_.Data.push_back(data);
            if (!Quiet()) {
                WriteOutLine(listing_, EntryLine(path.View(), data.FileId, data.FileSize,
                                                 data.CompressedSize, added ? "added, " : ""));
                if (file.Text == nullptr && text::IsUtf8BeyondAscii(area.Text) && !oldText)
                    WriteErrorLine(listing_, TextWarning(file, !added));
            }
            return true;
        };
        if (!writer_.Add({&file, kind}, placed)) {
            failure = writer_.Failure();
            return false;
        }
        return true;
    }

private:
    bool Quiet() const { return command_.Say == Verbosity::Quiet; }
    // A line in its place among the entries' lines: once every area before
    // it is written.
    bool Out(std::string line, std::string& failure) {
        Listing* listing = &listing_;
        if (writer_.Note([listing, line](std::string&) {
                WriteOutLine(*listing, line);
                return true;
            }))
            return true;
        failure = writer_.Failure();
        return false;
    }
    bool Error(std::string line, std::string& failure) {
        Listing* listing = &listing_;
        if (writer_.Note([listing, line](std::string&) {
                WriteErrorLine(*listing, line);
                return true;
            }))
            return true;
        failure = writer_.Failure();
        return false;
    }

    const PackCommand& command_;
    Listing& listing_;
    const PatchPlan& plan_;
    Layout& layout_;
    AreaWriter& writer_;
};

// The original's bytes behind its tables, copied into the new archive at
// the new tables' end by a thread of its own while the workers compare the
// entries with their files (without a thread of its own, after them): the
// copy is one stream of bytes, which one thread moves as fast as the disk
// or the memory takes (several threads writing one file wait for its lock),
// and the comparison needs the workers.
class CopyBehind {
public:
    CopyBehind(const host::FileHandle& original, std::string shown, const PatchPlan& plan,
               const Layout& layout, NewArchive& archive)
        : original_(original),
          shown_(std::move(shown)),
          plan_(plan),
          layout_(layout),
          archive_(archive) {}
    ~CopyBehind() {
        if (thread_.joinable()) thread_.join();
    }
    CopyBehind(const CopyBehind&) = delete;
    CopyBehind& operator=(const CopyBehind&) = delete;

    // Without a thread of its own the copy waits for the comparison: the
    // page's packer, which reads the original and the folder out of the
    // browser's memory, then no longer holds what the comparison read while
    // the copy fills the new archive.
    void Start(bool threaded) {
        deferred_ = true;
        if (!threaded) return;
        try {
            thread_ = std::thread([this] { Copy(); });
            deferred_ = false;
        } catch (const std::system_error&) {
        }
    }
    bool Finish(std::string& failure) {
        if (thread_.joinable()) thread_.join();
        if (deferred_) Copy();
        if (failure_.empty()) return true;
        failure = failure_;
        return false;
    }

private:
    // The copy synced at once, on this thread too: the sync before the
    // read-back then has only the tables and the new data left to write.
    void Copy() {
        if (archive_.CopyFrom(original_, plan_.TablesEnd, layout_.TablesEnd,
                              plan_.ArchiveSize - plan_.TablesEnd, shown_, failure_))
            (void)archive_.Sync(failure_);
    }

    const host::FileHandle& original_;
    const std::string shown_;
    const PatchPlan& plan_;
    const Layout& layout_;
    NewArchive& archive_;
    std::string failure_;
    std::thread thread_;
    bool deferred_ = false;  // Start asked for the copy, which Finish makes
};

}  // namespace

int RunPatch(const PackCommand& command, Listing& listing) {
    std::string failure;
    OpenArchiveGuard original;
    if (!TargetMayBeWritten(command, failure) ||
        !original.Open(command.Original, "the original archive", failure))
        return Failed(listing, failure);
    if (!TargetIsNotOriginal(original.Get(), command, failure)) return Failed(listing, failure);
    ScanRules rules = RulesOf(command);
    if (!KeptByEntries(original.Get(), rules.Defaults, rules.Kept, failure))
        return Failed(listing, failure);
    OpenFolderGuard folder;
    FolderScan scan;
    if (!OpenAndScanFolder(command, rules, folder, scan, failure)) return Failed(listing, failure);
    std::deque<TextForm> texts;
    std::vector<std::string> textFaults;
    if (!ReadTextForms(folder.Get(), PathPatterns(command.Utf8Patterns), scan, texts, textFaults)) {
        for (const std::string& fault : textFaults)
            WriteErrorLine(listing, "kalderex-pack: " + fault);
        return ExitNothing;
    }

    Workers workers(EncodingThreads(command));
    Progress progress(listing, command.Say == Verbosity::Quiet);
    PatchPlan plan;
    if (!PlanLayout(original.Get(), scan, command, plan, failure)) return Failed(listing, failure);
    // Any file reads as tables of no entry (a picture's first bytes as a
    // negative count): nothing to patch, and most likely no archive.
    if (plan.Entries == 0)
        return Failed(listing, ShownHostText(command.Original) +
                                   " holds no entries: is it an archive of the game? (the fresh "
                                   "form makes a new archive)");
    if (!plan.Faults.empty()) return ReportNameFaults(listing, std::move(plan.Faults));

    // The new tables' size, from their names and counts alone, and how far
    // the bytes behind them move.
    Layout layout;
    layout.Plan = &plan;
    const std::vector<PieceCheck> none;
    if (!WriteTables(LayoutTables(original.Get(), layout, none), nullptr, layout.TablesEnd,
                     failure))
        return Failed(listing, failure);
    layout.Delta =
        static_cast<std::int64_t>(layout.TablesEnd) - static_cast<std::int64_t>(plan.TablesEnd);
    const std::uint64_t end = plan.ArchiveSize + static_cast<std::uint64_t>(layout.Delta);
    if (end > static_cast<std::uint64_t>(LargestEntry))
        return Failed(listing, "the archive would pass 2^31 - 1 bytes with its new tables");

    NewArchive archive;
    if (!(command.DryRun ? archive.CreateDry() : archive.Create(command.Target, failure)))
        return Failed(listing, failure);
    CopyBehind copy(original.Get(), ShownHostText(command.Original), plan, layout, archive);
    if (!command.DryRun) copy.Start(workers.Count() > 1);
    if (!PlanData(original.Get(), folder.Get(), workers, progress, plan, failure) ||
        !copy.Finish(failure))
        return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    std::vector<LeftOut> leftOut = scan.Left;
    leftOut.insert(leftOut.end(), plan.Left.begin(), plan.Left.end());
    std::sort(leftOut.begin(), leftOut.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    ReportLeftOut(listing, leftOut);

    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    for (const Candidate& candidate : plan.Candidates) {
        if (!IsChanged(plan, candidate.File)) continue;
        bytes += FileOf(plan, plan.Files[candidate.File]).Size;
        ++files;
    }
    for (const Addition& added : plan.Added) {
        bytes += scan.Files[added.File].Size;
        ++files;
    }
    progress.Start("writing", bytes, files);
    {
        AreaWriter writer(folder.Get(), workers, archive, end, progress);
        AreasPass pass(command, listing, plan, layout, writer);
        if (!WalkLayout(original.Get(), layout, pass, failure)) {
            if (failure.empty()) failure = writer.Failure();
            return Failed(listing, failure);
        }
        if (!writer.Finish()) return Failed(listing, writer.Failure());
        if (!archive.Cut(writer.End(), failure)) return Failed(listing, failure);
        // The checks outlive the writer: the tables and the read-back take them.
        layout.Checks = writer.Checks();
    }
    std::uint64_t written = 0;
    const TableSource tables = LayoutTables(original.Get(), layout, layout.Checks);
    if (!WriteTables(tables, &archive, written, failure)) return Failed(listing, failure);
    if (written != layout.TablesEnd)
        return Failed(listing, "original archive: its tables changed while they were read");

    Tally tally;
    tally.DryRun = command.DryRun;
    tally.Added = plan.Added.size();
    tally.Removed = plan.Removed.size();
    tally.Written = layout.Data.size() - plan.Added.size();
    tally.Kept = plan.Entries - tally.Written - tally.Removed;
    tally.KeptWithoutFile = plan.WithoutFile.size();
    tally.LeftOut = leftOut.size();
    tally.Excluded = scan.Excluded;
    tally.ExcludedByDefault = scan.ExcludedByDefault;
    tally.Unread = plan.Unread;
    // Made before the new archive takes NEW.ARC's place, so that nothing
    // after the rename can fail for want of memory.
    const Report report = WrittenReport(listing, tally);
    if (!command.DryRun) {
        plan.Behind.At = layout.TablesEnd;
        std::uint64_t checked = plan.Behind.Length;
        for (const PieceCheck& check : layout.Checks) checked += check.Length;
        progress.Start("checking", checked, 0);
        if (!CheckAndCommit(archive, tables, plan.Behind, workers, progress, failure))
            return Failed(listing, failure);
    }
    progress.Erase();
    return Send(listing, report);
}

}  // namespace kalderex::pack
