#include "pack/patch_plan.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>

#include "pack/entry_key.h"
#include "pack/folder_file.h"
#include "pack/listing.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

std::uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

// The record of every key of the folder's files, the last file of each.
void IndexFiles(const FolderScan& scan, PatchPlan& plan) {
    plan.Scan = &scan;
    std::vector<FileState>& files = plan.Files;
    files.resize(scan.Files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].KeyHash = KeyHash(FileKey(scan.Files[i].Relative));
        files[i].File = static_cast<std::uint32_t>(i);
    }
    std::sort(files.begin(), files.end(), [](const FileState& a, const FileState& b) {
        return a.KeyHash != b.KeyHash ? a.KeyHash < b.KeyHash : a.File > b.File;
    });
    // Within one hash, the first record of each key is its last file; the
    // others go.
    std::size_t kept = 0;
    for (std::size_t run = 0; run < files.size();) {
        std::size_t end = run + 1;
        while (end < files.size() && files[end].KeyHash == files[run].KeyHash) ++end;
        std::vector<std::string> keys;
        for (std::size_t i = run; i < end; ++i) {
            if (end - run > 1) {
                std::string key = FileKey(FileOf(plan, files[i]).Relative);
                if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
                keys.push_back(std::move(key));
            }
            files[kept++] = files[i];
        }
        run = end;
    }
    files.resize(kept);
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
        // Data that begins in the tables may cover a rewritten field; an
        // entry that reads nothing (size 0) covers nothing.
        const std::uint64_t start = DataPosition(at.Entry);
        if (start < plan.TablesEnd && start < decoded.ReadEnd)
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

}  // namespace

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

bool Plan(const host::FileHandle& original, const host::Folder& folder, const FolderScan& scan,
          PatchPlan& plan, std::string& failure) {
    return MatchEntries(original, scan, plan, failure) &&
           DecodeEntries(original, folder, plan, failure) &&
           NoKeptDataUnderRewrites(original, plan, failure);
}

}  // namespace kalderex::pack
