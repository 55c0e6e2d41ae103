#include "pack/patch.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "pack/archive_read.h"
#include "pack/areas.h"
#include "pack/entry_key.h"
#include "pack/failure.h"
#include "pack/folder_file.h"
#include "pack/new_archive.h"
#include "pack/outcome.h"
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
            failure = HostFailure("cannot open the original archive", ShownHostText(path), code);
            return false;
        }
        return true;
    }
    const host::FileHandle& Get() const { return file_; }

private:
    host::FileHandle file_ = host::NoFile;
};

bool Known(const FileEntry& fields) {
    return fields.FileId == EntryStored || fields.FileId == EntryCompressed;
}

constexpr std::uint64_t NoEntry = ~std::uint64_t{0};
constexpr std::uint32_t NoFile = ~std::uint32_t{0};

// A file of the folder, with what the original's entries say of it: one
// record for each key of the folder's files, the last file of the key in
// the scan's order.
struct FileState {
    std::uint64_t KeyHash = 0;
    std::uint64_t Decider = NoEntry;  // its last stored or compressed entry, which decides
    std::uint32_t File = 0;           // in the scan
    bool Unknown = false;             // an entry of unknown format belongs to it
    bool Changed = false;             // its bytes differ from the decider's content
};

std::uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

// A stored or compressed entry whose file is in the folder: it gets a new
// data area when that file changed.
struct Candidate {
    std::uint64_t Number = 0;    // in the walk over the tables
    std::uint64_t FieldsAt = 0;  // the position of its FileId
    std::uint32_t File = 0;      // in PatchPlan::Files
    std::int32_t FileId = 0;
};

// A stored or compressed entry whose data begins inside the tables, where
// it may cover fields that are rewritten.
struct DataInTables {
    std::uint64_t Number = 0;
    std::uint64_t Start = 0;
    std::uint64_t End = 0;        // one past the last byte its data took
    std::uint32_t File = NoFile;  // in PatchPlan::Files, when it is a candidate
};

// What a patch run learns of the original before it writes. Of an entry it
// holds no more than its content's digest (a stored or compressed entry's)
// and, when its file is in the folder, where its fields lie; the tables are
// walked again where more is needed.
struct PatchPlan {
    const FolderScan* Scan = nullptr;
    // By KeyHash, so that an entry finds its file by its key without a copy
    // of every key.
    std::vector<FileState> Files;
    std::deque<Candidate> Candidates;   // in archive order
    std::deque<DataInTables> InTables;  // in archive order
    std::vector<Digest> Contents;       // of every stored and compressed entry, in archive order
    std::uint64_t Entries = 0;
    std::uint64_t TablesEnd = 0;
    std::vector<LeftOut> Left;
};

bool IsChanged(const PatchPlan& plan, std::uint32_t file) {
    return file != NoFile && plan.Files[file].Changed;
}

const FolderFile& FileOf(const PatchPlan& plan, const FileState& state) {
    return plan.Scan->Files[state.File];
}

// The record of every key of the folder's files, the last file of each.
void IndexFiles(const FolderScan& scan, PatchPlan& plan) {
    plan.Scan = &scan;
    std::vector<FileState> all(scan.Files.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].KeyHash = KeyHash(FileKey(scan.Files[i].Relative));
        all[i].File = static_cast<std::uint32_t>(i);
    }
    std::sort(all.begin(), all.end(), [](const FileState& a, const FileState& b) {
        return a.KeyHash != b.KeyHash ? a.KeyHash < b.KeyHash : a.File > b.File;
    });
    // Within one hash, the first record of each key is its last file.
    for (std::size_t run = 0; run < all.size();) {
        std::size_t end = run;
        while (end < all.size() && all[end].KeyHash == all[run].KeyHash) ++end;
        std::vector<std::string> keys;
        for (std::size_t i = run; i < end; ++i) {
            std::string key = FileKey(FileOf(plan, all[i]).Relative);
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(std::move(key));
            plan.Files.push_back(all[i]);
        }
        run = end;
    }
}

// The record of the file whose key this is; NoFile when no file has it.
std::uint32_t FindFile(const PatchPlan& plan, const std::string& key) {
    const std::uint64_t hash = KeyHash(key);
    auto at = std::lower_bound(
        plan.Files.begin(), plan.Files.end(), hash,
        [](const FileState& state, std::uint64_t value) { return state.KeyHash < value; });
    for (; at != plan.Files.end() && at->KeyHash == hash; ++at) {
        if (FileKey(FileOf(plan, *at).Relative) == key)
            return static_cast<std::uint32_t>(at - plan.Files.begin());
    }
    return NoFile;
}

// The bytes of the fields a changed entry gets rewritten: FileOffset and
// FileSize, and CompressedSize for a compressed entry.
std::pair<std::uint64_t, std::uint64_t> RewrittenFields(std::uint64_t fieldsAt,
                                                        std::int32_t fileId) {
    const std::uint64_t from = fieldsAt + 4;
    return {from, from + (fileId == EntryCompressed ? 12 : 8)};
}

// Walks the original's tables from the start, or says why not.
bool StartOriginal(const host::FileHandle& original, ArchiveWalk& walk, std::string& failure) {
    if (StartWalk(walk, original, failure)) return true;
    failure = "original archive: " + failure;
    return false;
}

bool NextOriginalEntry(ArchiveWalk& walk, std::string& failure) {
    if (NextEntry(walk, failure)) return true;
    if (!failure.empty()) failure = "original archive: " + failure;
    return false;
}

// The path of the entry of that number, for a message (its number, should
// the original no longer read as it did).
std::string ShownPathOf(const host::FileHandle& original, std::uint64_t number) {
    auto walk = std::make_unique<ArchiveWalk>();
    std::string failure;
    if (StartOriginal(original, *walk, failure)) {
        while (NextOriginalEntry(*walk, failure)) {
            if (walk->Tables.Walk.EntryNumber == number)
                return ShownDosText(EntryPath(*walk).View());
        }
    }
    return "number " + FormatInteger(static_cast<std::int64_t>(number) + 1);
}

// The first walk: the tables read whole, as kalderex reads them, every
// entry's path refused or matched with its file of the folder.
bool MatchEntries(const host::FileHandle& original, const FolderScan& scan, PatchPlan& plan,
                  std::string& failure) {
    IndexFiles(scan, plan);
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original, *walk, failure)) return false;
    std::string refused;
    std::size_t known = 0;
    std::string key;
    while (NextOriginalEntry(*walk, failure)) {
        const TableWalk& at = walk->Tables.Walk;
        const bool mapped = EntryKey(EntryPath(*walk), key);
        const std::uint32_t file = mapped ? FindFile(plan, key) : NoFile;
        if (!Known(at.Entry)) {
            if (file != NoFile) plan.Files[file].Unknown = true;
            continue;
        }
        if (!mapped) {
            if (refused.empty())
                refused = "original archive: kalderex would refuse the path of entry " +
                          ShownDosText(EntryPath(*walk).View());
            continue;
        }
        ++known;
        if (file == NoFile) continue;
        plan.Files[file].Decider = at.EntryNumber;
        plan.Candidates.push_back({at.EntryNumber, EntryFieldsAt(at), file, at.Entry.FileId});
    }
    if (!failure.empty()) return false;
    if (!refused.empty()) {
        failure = refused;
        return false;
    }
    plan.Entries = walk->Tables.Walk.EntriesRead;
    plan.TablesEnd = walk->Tables.Walk.Position;
    plan.Contents.reserve(known);
    for (const FolderFile& file : scan.Files) {
        const FileState& state = plan.Files[FindFile(plan, FileKey(file.Relative))];
        if (state.Decider == NoEntry)
            plan.Left.push_back({file.Relative, state.Unknown ? "unknown entry format, not replaced"
                                                              : "not in the archive"});
    }
    return true;
}

// The second walk: every stored and compressed entry's data decoded as
// kalderex decodes it, the last entry of each file compared with its bytes.
bool DecodeEntries(const host::FileHandle& original, const host::Folder& folder, PatchPlan& plan,
                   std::string& failure) {
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original, *walk, failure)) return false;
    ContentSink sink;
    FolderFileReader content;
    auto candidate = plan.Candidates.begin();
    while (NextOriginalEntry(*walk, failure)) {
        const TableWalk& at = walk->Tables.Walk;
        if (!Known(at.Entry)) continue;
        std::uint32_t file = NoFile;
        if (candidate != plan.Candidates.end() && candidate->Number == at.EntryNumber)
            file = (candidate++)->File;
        FileState* decides = nullptr;
        if (file != NoFile && plan.Files[file].Decider == at.EntryNumber)
            decides = &plan.Files[file];
        if (decides != nullptr && !content.Open(folder, FileOf(plan, *decides), failure))
            return false;
        Decoded decoded;
        if (!DecodeEntry(walk->Reader, sink, at.Entry, EntryPath(*walk),
                         decides != nullptr ? &content : nullptr, decoded, failure)) {
            failure = "original archive: " + failure;
            return false;
        }
        if (decoded.ReadFailure != 0) {
            failure = content.ReadFailure(decoded.ReadFailure);
            return false;
        }
        content.Close();
        if (decides != nullptr && !decoded.Same) decides->Changed = true;
        plan.Contents.push_back(decoded.Content);
        const std::uint64_t start = DataPosition(at.Entry);
        if (start < plan.TablesEnd)
            plan.InTables.push_back({at.EntryNumber, start, decoded.ReadEnd, file});
    }
    return failure.empty();
}

// A kept entry whose data (a compressed entry's chunks, over-read
// included) covers a field that is rewritten would read other bytes in the
// new archive. Fields lie in the tables, so only data that begins there
// can cover one.
bool NoKeptDataUnderRewrites(const host::FileHandle& original, const PatchPlan& plan,
                             std::string& failure) {
    for (const Candidate& changed : plan.Candidates) {
        if (!IsChanged(plan, changed.File)) continue;
        const auto [from, to] = RewrittenFields(changed.FieldsAt, changed.FileId);
        for (const DataInTables& kept : plan.InTables) {
            if (IsChanged(plan, kept.File)) continue;
            if (kept.Start < to && from < kept.End) {
                failure = "the data of kept entry " + ShownPathOf(original, kept.Number) +
                          " covers fields of changed entry " +
                          ShownPathOf(original, changed.Number) + " that would be rewritten";
                return false;
            }
        }
    }
    return true;
}

// Reads the original whole, as kalderex does, matches its entries to the
// folder's files and decides which entries change.
bool Plan(const host::FileHandle& original, const host::Folder& folder, const FolderScan& scan,
          PatchPlan& plan, std::string& failure) {
    return MatchEntries(original, scan, plan, failure) &&
           DecodeEntries(original, folder, plan, failure) &&
           NoKeptDataUnderRewrites(original, plan, failure);
}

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

// The entry lines of the changed entries, read with their paths from the
// original's tables once more: nothing of them is held meanwhile.
void WriteEntryLines(Listing& listing, const host::FileHandle& original,
                     const std::vector<Rewrite>& rewrites) {
    if (rewrites.empty()) return;
    auto walk = std::make_unique<ArchiveWalk>();
    std::string failure;
    std::size_t next = 0;
    if (StartOriginal(original, *walk, failure)) {
        while (next < rewrites.size() && NextOriginalEntry(*walk, failure)) {
            if (walk->Tables.Walk.EntryNumber != rewrites[next].Number) continue;
            const Rewrite& rewrite = rewrites[next++];
            WriteOutLine(listing, EntryLine(EntryPath(*walk).View(), rewrite.FileId,
                                            rewrite.FileSize, rewrite.CompressedSize));
        }
    }
    // The original was read whole before, more than once: only one changed
    // under the run ends here, once the new archive is in place.
    if (next < rewrites.size())
        WriteErrorLine(
            listing, "kalderex-pack: " + (failure.empty() ? "original archive: its tables changed "
                                                            "while they were read"
                                                          : failure));
}

// The original's bytes, copied whole into the new archive.
bool CopyOriginal(host::FileHandle original, NewArchive& archive, std::uint64_t& size,
                  std::string& failure) {
    std::unique_ptr<char[]> buffer(new char[std::size_t{1} << 20]);
    size = 0;
    for (;;) {
        std::size_t got = 0;
        if (int code = host::ReadAt(original, buffer.get(), std::size_t{1} << 20, size, got)) {
            failure = HostFailure("cannot read the original archive", "", code);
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
    if (!original.Open(command.Original, failure)) return Failed(listing, failure);
    if (!TargetIsNotOriginal(original.Get(), command.Target, failure))
        return Failed(listing, failure);
    OpenFolderGuard folder;
    FolderScan scan;
    if (!OpenAndScanFolder(command, folder, scan, failure)) return Failed(listing, failure);
    PatchPlan plan;
    if (!Plan(original.Get(), folder.Get(), scan, plan, failure)) return Failed(listing, failure);

    NewArchive archive;
    if (!archive.Create(command.Target, failure)) return Failed(listing, failure);
    std::uint64_t end = 0;
    if (!CopyOriginal(original.Get(), archive, end, failure)) return Failed(listing, failure);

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
    if (!CheckAndCommit(archive, expected, failure)) return Failed(listing, failure);
    walk.reset();
    std::vector<LeftOut> leftOut = scan.Left;
    leftOut.insert(leftOut.end(), plan.Left.begin(), plan.Left.end());
    std::sort(leftOut.begin(), leftOut.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    WriteEntryLines(listing, original.Get(), rewrites);
    const std::size_t kept = static_cast<std::size_t>(plan.Entries) - rewrites.size();
    return Written(listing, {}, leftOut, SummaryLine(false, rewrites.size(), kept, leftOut.size()));
}

}  // namespace kalderex::pack
