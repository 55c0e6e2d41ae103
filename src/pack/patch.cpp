#include "pack/patch.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "pack/archive_read.h"
#include "pack/areas.h"
#include "pack/failure.h"
#include "pack/new_archive.h"
#include "pack/outcome.h"
#include "pack/patch_plan.h"
#include "pack/read_back.h"
#include "pack/target.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

// The original, open for reading, closed when the guard goes.
class OriginalFile {
public:
    ~OriginalFile() {
        if (file_ != host::NoFile) (void)host::Close(file_);
    }
    bool Open(const std::string& path, std::string& failure) {
        if (int code = host::OpenForReading(path, file_)) {
            file_ = host::NoFile;
            failure = NotA(path, host::ExamineTarget(path).Leads, "an archive");
            if (failure.empty())
                failure =
                    HostFailure("cannot open the original archive", ShownHostText(path), code);
            return false;
        }
        return true;
    }
    const host::FileHandle& Get() const { return file_; }

private:
    host::FileHandle file_ = host::NoFile;
};

// A changed entry's new fields, once its data area is written (a stored
// entry keeps its CompressedSize, which is not rewritten).
struct Rewrite {
    std::uint64_t Number = 0;
    std::uint64_t FieldsAt = 0;
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;  // a compressed entry's
    Digest Content;
};

std::string FieldBytes(const Rewrite& rewrite) {
    std::string bytes;
    for (const std::int32_t value :
         {rewrite.FileOffset, rewrite.FileSize, rewrite.CompressedSize}) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(static_cast<unsigned char>(bits >> shift));
    }
    const auto [from, to] = RewrittenFields(rewrite.FieldsAt, rewrite.FileId);
    bytes.resize(static_cast<std::size_t>(to - from));
    return bytes;
}

// The entry lines of the changed entries, as they go to standard output,
// read with their paths from the original's tables once more: nothing of
// them is held meanwhile.
bool EntryLines(const Listing& listing, const host::FileHandle& original,
                const std::vector<Rewrite>& rewrites, std::string& lines, std::string& failure) {
    if (rewrites.empty()) return true;
    auto walk = std::make_unique<ArchiveWalk>();
    std::size_t next = 0;
    if (StartOriginal(original, *walk, failure)) {
        while (next < rewrites.size() && NextOriginalEntry(*walk, failure)) {
            if (walk->Tables.Walk.EntryNumber != rewrites[next].Number) continue;
            const Rewrite& rewrite = rewrites[next++];
            lines += OutLine(listing, EntryLine(EntryPath(*walk).View(), rewrite.FileId,
                                                rewrite.FileSize, rewrite.CompressedSize));
        }
    }
    // The original was read whole before, more than once: only one changed
    // under the run ends here.
    if (next < rewrites.size() && failure.empty())
        failure = "original archive: its tables changed while they were read";
    return next == rewrites.size();
}

// The original's bytes (shown: its path as messages show it), copied whole
// into the new archive.
bool CopyOriginal(host::FileHandle original, const std::string& shown, NewArchive& archive,
                  std::uint64_t& size, std::string& failure) {
    std::unique_ptr<char[]> buffer(new char[std::size_t{1} << 20]);
    size = 0;
    for (;;) {
        std::size_t got = 0;
        if (int code = host::ReadAt(original, buffer.get(), std::size_t{1} << 20, size, got)) {
            failure = HostFailure("cannot read the original archive", shown, code);
            return false;
        }
        if (got == 0) return true;
        if (!archive.Write(std::string_view(buffer.get(), got), size, failure)) return false;
        size += got;
    }
}

}  // namespace

int RunPatch(const PackCommand& command, Listing& listing) {
    std::string failure;
    OriginalFile original;
    if (!TargetMayBeWritten(command, failure) || !original.Open(command.Original, failure))
        return Failed(listing, failure);
    if (!TargetIsNotOriginal(original.Get(), command, failure)) return Failed(listing, failure);
    OpenFolderGuard folder;
    FolderScan scan;
    if (!OpenAndScanFolder(command, folder, scan, failure)) return Failed(listing, failure);
    PatchPlan plan;
    if (!Plan(original.Get(), folder.Get(), scan, plan, failure)) return Failed(listing, failure);
    // Any file reads as tables of no entry (a picture's first bytes as a
    // negative count): nothing to patch, and most likely no archive.
    if (plan.Entries == 0)
        return Failed(listing, ShownHostText(command.Original) +
                                   " holds no entries: is it an archive of the game? (the fresh "
                                   "form makes a new archive)");

    NewArchive archive;
    if (!archive.Create(command.Target, failure)) return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    std::uint64_t end = 0;
    if (!CopyOriginal(original.Get(), ShownHostText(command.Original), archive, end, failure))
        return Failed(listing, failure);

    std::vector<Rewrite> rewrites;
    std::vector<AreaJob> jobs;
    for (const Candidate& candidate : plan.Candidates) {
        if (!IsChanged(plan, candidate.File)) continue;
        Rewrite rewrite;
        rewrite.Number = candidate.Number;
        rewrite.FieldsAt = candidate.FieldsAt;
        rewrite.FileId = candidate.FileId;
        rewrites.push_back(rewrite);
        jobs.push_back(
            {&FileOf(plan, plan.Files[candidate.File]),
             candidate.FileId == EntryCompressed ? AreaKind::Compressed : AreaKind::Stored});
    }
    std::deque<Candidate>().swap(plan.Candidates);
    std::deque<DataInTables>().swap(plan.InTables);
    auto placed = [&](std::size_t j, const Area& area) {
        Rewrite& rewrite = rewrites[j];
        rewrite.FileOffset = static_cast<std::int32_t>(area.Offset);
        rewrite.FileSize = area.FileSize;
        if (area.FileId == EntryCompressed)
            rewrite.CompressedSize = static_cast<std::int32_t>(area.Size);
        rewrite.Content = area.Content;
        return archive.Write(FieldBytes(rewrite),
                             RewrittenFields(rewrite.FieldsAt, rewrite.FileId).first, failure);
    };
    const unsigned threads = EncodingThreads(command);
    if (!WriteAreas(folder.Get(), jobs, threads, archive, end, placed, failure))
        return Failed(listing, failure);
    std::vector<AreaJob>().swap(jobs);

    // The new archive must hold the original's entries, the changed ones
    // with their new fields and content: walked in step with the original.
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original.Get(), *walk, failure)) return Failed(listing, failure);
    std::size_t known = 0;
    std::size_t nextRewrite = 0;
    const ExpectedEntries expected = [&](ExpectedEntry& meant, std::string& why) {
        if (!NextOriginalEntry(*walk, why)) return false;
        const TableWalk& at = walk->Tables.Walk;
        meant.Directory = at.Directory;
        meant.Fields = at.Entry;
        if (!Known(at.Entry)) return true;
        meant.Content = plan.Contents[known++];
        if (nextRewrite < rewrites.size() && rewrites[nextRewrite].Number == at.EntryNumber) {
            const Rewrite& rewrite = rewrites[nextRewrite++];
            meant.Fields.FileOffset = rewrite.FileOffset;
            meant.Fields.FileSize = rewrite.FileSize;
            // A stored entry's CompressedSize is kept.
            if (rewrite.FileId == EntryCompressed)
                meant.Fields.CompressedSize = rewrite.CompressedSize;
            meant.Content = rewrite.Content;
        }
        return true;
    };
    std::vector<LeftOut> leftOut = scan.Left;
    leftOut.insert(leftOut.end(), plan.Left.begin(), plan.Left.end());
    std::sort(leftOut.begin(), leftOut.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    const std::size_t kept = static_cast<std::size_t>(plan.Entries) - rewrites.size();
    Report report = WrittenReport(listing, {}, leftOut,
                                  SummaryLine(false, rewrites.size(), kept, leftOut.size()));
    // The listing is made before the new archive takes NEW.ARC's place, so
    // that nothing after the rename can fail for want of memory.
    if (!EntryLines(listing, original.Get(), rewrites, report.Lines, failure) ||
        !CheckAndCommit(archive, expected, failure))
        return Failed(listing, failure);
    walk.reset();
    return Send(listing, report);
}

}  // namespace kalderex::pack
