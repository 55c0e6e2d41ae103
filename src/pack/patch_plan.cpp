#include "pack/patch_plan.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/error_codes.h"
#include "pack/entry_data.h"
#include "pack/entry_key.h"
#include "pack/folder_file.h"
#include "pack/listing.h"
#include "report/piece.h"
#include "text/utf8_scan.h"

namespace kalderex::pack {
namespace {

std::uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

constexpr const char* NotInTheArchive = "not in the archive (added without --no-add)";
constexpr const char* AtAKeptFile =
    "in the place of an entry the archive keeps, left out (--sync takes the entry out)";
constexpr const char* AtADirectory = "in the place of a directory of the archive, left out";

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

// The keys of what the walk of the folder met: its directories (the folder
// itself as "") and what it left out.
struct FolderKeys {
    std::unordered_set<std::string> Directories;
    std::unordered_set<std::string> LeftOut;
};

FolderKeys KeysOf(const FolderScan& scan) {
    FolderKeys keys;
    keys.Directories.insert("");
    for (const std::string& directory : scan.Directories)
        keys.Directories.insert(FileKey(directory));
    for (const LeftOut& left : scan.Left) keys.LeftOut.insert(FileKey(left.Relative));
    return keys;
}

// Whether the key, or a folder above it, is one of the keys.
bool AtOrBelow(const std::string& key, const std::unordered_set<std::string>& keys) {
    if (keys.empty()) return false;
    for (std::size_t end = key.find('/'); end != std::string::npos; end = key.find('/', end + 1)) {
        if (keys.count(key.substr(0, end)) != 0) return true;
    }
    return keys.count(key) != 0;
}

// What the first walk finds besides the plan.
struct Matched {
    std::unordered_set<std::string> KeptAtDirectories;  // kept entries' files where a folder is now
    std::vector<bool> FolderGone;                       // of each block, with --sync
    std::uint64_t DecodedBytes = 0;                     // the content the deciders hold
};

// The first walk: the tables read whole, as kalderex reads them, every
// entry's path refused or matched with its file of the folder, and what
// becomes of the entries whose file is not there.
bool MatchEntries(const host::FileHandle& original, const FolderScan& scan,
                  const PackCommand& command, const PathPatterns& excludes, const FolderKeys& keys,
                  PatchPlan& plan, Matched& matched, std::string& failure) {
    IndexFiles(scan, plan);
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original, *walk, failure)) return false;
    std::string refused;
    std::string key;
    std::unordered_map<std::uint32_t, std::int64_t> deciderSizes;
    for (TableStep step = TableStep::Block; step != TableStep::End;) {
        if (!NextStep(*walk, step, failure)) {
            failure = "original archive: " + failure;
            return false;
        }
        const TableWalk& at = walk->Tables.Walk;
        if (step == TableStep::Block) {
            plan.Blocks.emplace_back();
            std::string folder;
            matched.FolderGone.push_back(
                command.Sync && DirectoryKey(at.Directory.View(), folder) && !folder.empty() &&
                keys.Directories.count(folder) == 0 && !excludes.Matches(folder));
            continue;
        }
        if (step != TableStep::Entry) continue;
        ++plan.Blocks.back().Entries;
        const Name path = EntryPath(*walk);
        const bool mapped = EntryKey(path, key);
        const std::uint32_t file = mapped ? FindFile(plan, key) : NoFile;
        if (!Known(at.Entry)) {
            if (file != NoFile) plan.Files[file].Unknown = true;
            continue;
        }
        if (!mapped) {
            if (refused.empty())
                refused = "original archive: kalderex would refuse the path of entry " +
                          ShownDosText(path.View());
            continue;
        }
        if (file != NoFile) {
            plan.Files[file].Decider = at.EntryNumber;
            deciderSizes[file] = at.Entry.FileSize > 0 ? at.Entry.FileSize : 0;
            plan.Candidates.push_back({at.EntryNumber, EntryFieldsAt(at), file, at.Entry.FileId});
            continue;
        }
        // No file of the folder stands at the entry's path.
        if (excludes.Matches(key)) {
            ++plan.KeptExcluded;
        } else if (command.Sync && keys.LeftOut.count(key) == 0) {
            plan.Removed.push_back(at.EntryNumber);
            ++plan.Blocks.back().Removed;
        } else {
            plan.WithoutFile.push_back(at.EntryNumber);
            if (keys.Directories.count(key) != 0) matched.KeptAtDirectories.insert(key);
        }
    }
    if (!refused.empty()) {
        failure = refused;
        return false;
    }
    plan.Entries = walk->Tables.Walk.EntriesRead;
    plan.TablesEnd = walk->Tables.Walk.Position;
    for (const auto& [file, size] : deciderSizes)
        matched.DecodedBytes += static_cast<std::uint64_t>(size);
    for (std::size_t k = 0; k < plan.Blocks.size(); ++k) {
        BlockState& block = plan.Blocks[k];
        block.Remove = matched.FolderGone[k] && block.Entries == block.Removed;
    }
    return true;
}

// The path of the entry of that number, for a message (its number, should
// the original no longer read as it did).
std::string PathOf(const host::FileHandle& original, std::uint64_t number) {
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

// The ranges of the original that entries read, and where entries of
// unknown format point behind the tables, for the bytes no entry reads.
struct Reads {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges;
    std::vector<std::uint64_t> UnknownAt;
};

// The second walk: every stored and compressed entry's data read as
// kalderex reads it (on the workers), the last entry of each file compared
// with its bytes.
bool DecodeEntries(const host::FileHandle& original, const host::Folder& folder, PatchPlan& plan,
                   Workers& workers, Progress& progress, Reads& reads, std::string& failure) {
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original, *walk, failure)) return false;
    EntryReader reader(original, plan.ArchiveSize, &folder, workers, progress);
    auto candidate = plan.Candidates.begin();
    while (NextOriginalEntry(*walk, failure)) {
        const TableWalk& at = walk->Tables.Walk;
        if (!Known(at.Entry)) {
            if (DataPosition(at.Entry) >= plan.TablesEnd)
                reads.UnknownAt.push_back(DataPosition(at.Entry));
            continue;
        }
        std::uint32_t file = NoFile;
        if (candidate != plan.Candidates.end() && candidate->Number == at.EntryNumber)
            file = (candidate++)->File;
        FileState* decides = nullptr;
        if (file != NoFile && plan.Files[file].Decider == at.EntryNumber)
            decides = &plan.Files[file];
        EntryAsk ask;
        ask.Decode = decides != nullptr;
        ask.Compare = decides != nullptr ? &FileOf(plan, *decides) : nullptr;
        ask.Content.Text = decides != nullptr;
        const std::uint64_t start = DataPosition(at.Entry);
        const std::uint64_t number = at.EntryNumber;
        auto done = [&plan, &reads, decides, start, number, file](const EntryRead& read,
                                                                  std::string&) {
            if (decides != nullptr) {
                decides->Changed = !read.Same;
                decides->OldText = text::IsUtf8BeyondAscii(read.Text);
            }
            if (read.ReadEnd > start) {
                reads.Ranges.emplace_back(start, read.ReadEnd);
                // Data that begins in the tables may cover a rewritten field;
                // an entry that reads nothing (size 0) covers nothing.
                if (start < plan.TablesEnd)
                    plan.InTables.push_back({number, start, read.ReadEnd, file});
            }
            return true;
        };
        if (!reader.Add(at.Entry, EntryPath(*walk), ask, done)) break;
    }
    if (failure.empty() && reader.Finish()) return true;
    if (failure.empty())
        failure = (reader.DataFailed() ? "original archive: " : "") + reader.Failure();
    return false;
}

// A kept entry whose data (a compressed entry's chunks, over-read
// included) covers a field that is rewritten would read other bytes in the
// new archive. Fields lie in the tables, so only data that begins there
// can cover one. When the tables are written anew in another layout, no
// kept entry's data may lie in them at all.
bool KeptDataStays(const host::FileHandle& original, const PatchPlan& plan, std::string& failure) {
    const auto removed = [&](std::uint64_t number) {
        return std::binary_search(plan.Removed.begin(), plan.Removed.end(), number);
    };
    for (const DataInTables& kept : plan.InTables) {
        if (IsChanged(plan, kept.File) || removed(kept.Number)) continue;
        if (plan.Restructured) {
            failure = "the data of kept entry " + PathOf(original, kept.Number) +
                      " lies inside the tables, which the new and removed entries change: it "
                      "cannot move with them";
            return false;
        }
        for (const Candidate& changed : plan.Candidates) {
            if (!IsChanged(plan, changed.File)) continue;
            const auto [from, to] = RewrittenFields(changed.FieldsAt, changed.FileId);
            if (kept.Start < to && from < kept.End) {
                failure = "the data of kept entry " + PathOf(original, kept.Number) +
                          " covers fields of changed entry " + PathOf(original, changed.Number) +
                          " that would be rewritten";
                return false;
            }
        }
    }
    return true;
}

// The levels of a key above it and the key itself: "A", "A/B", "A/B/C".
std::vector<std::string> Levels(const std::string& key) {
    std::vector<std::string> levels;
    if (key.empty()) return levels;
    for (std::size_t end = key.find('/'); end != std::string::npos; end = key.find('/', end + 1))
        levels.push_back(key.substr(0, end));
    levels.push_back(key);
    return levels;
}

// The files that belong to no entry, placed as new entries: in the block of
// a directory the archive has for their folder, else in a new directory
// for it; and the folders the archive lacks that no new directory below
// them makes (empty ones too), as new directories. What would stand where
// the archive keeps a file, or where it makes a directory, is left out.
bool PlaceNewFiles(const host::FileHandle& original, const FolderScan& scan,
                   const PackCommand& command, const FolderKeys& keys, const Matched& matched,
                   PatchPlan& plan, std::string& failure) {
    std::vector<std::uint32_t> fresh;  // scan files that belong to no entry
    for (const FileState& state : plan.Files) {
        if (state.Decider != NoEntry) continue;
        const FolderFile& file = FileOf(plan, state);
        if (state.Unknown) {
            plan.Left.push_back({file.Relative, "unknown entry format, not replaced"});
        } else if (command.NoAdd) {
            plan.Left.push_back({file.Relative, NotInTheArchive});
        } else if (AtOrBelow(FileKey(file.Relative), matched.KeptAtDirectories)) {
            plan.Left.push_back({file.Relative, AtAKeptFile});
        } else {
            fresh.push_back(state.File);
        }
    }
    if (command.NoAdd) return true;
    std::sort(fresh.begin(), fresh.end());
    // The folders the new files lie in, and the folders of the walk that
    // may lack a directory.
    std::unordered_map<std::string, std::size_t> freshKeys;  // a new file's key: its place in fresh
    std::unordered_set<std::string> parents;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const std::string& relative = scan.Files[fresh[i]].Relative;
        freshKeys.emplace(FileKey(relative), i);
        parents.insert(FileKey(Parent(relative)));
    }
    // The third walk, over the names: what the kept directories make, and
    // the first kept directory of each folder that new files lie in.
    std::unordered_set<std::string> made;
    std::unordered_map<std::string, std::pair<std::uint32_t, std::string>> blockOf;
    std::vector<bool> atADirectory(fresh.size(), false);
    {
        auto walk = std::make_unique<ArchiveWalk>();
        if (!StartOriginal(original, *walk, failure)) return false;
        std::string key;
        for (TableStep step = TableStep::Block; step != TableStep::End;) {
            if (!NextStep(*walk, step, failure)) {
                failure = "original archive: " + failure;
                return false;
            }
            if (step != TableStep::Block) continue;
            const TableWalk& at = walk->Tables.Walk;
            const auto block = static_cast<std::uint32_t>(at.BlockNumber);
            if (plan.Blocks[block].Remove || !DirectoryKey(at.Directory.View(), key)) continue;
            made.insert("");
            for (const std::string& level : Levels(key)) {
                if (keys.Directories.count(level) != 0) made.insert(level);
                const auto file = freshKeys.find(level);
                if (file != freshKeys.end()) atADirectory[file->second] = true;
            }
            if (parents.count(key) != 0 && blockOf.count(key) == 0)
                blockOf.emplace(key, std::pair(block, std::string(at.Directory.View())));
        }
    }
    // Each new file in its folder's block, if the name it gets there is
    // the file's; in a new directory otherwise.
    std::map<std::string, std::size_t> newDirectories;         // by relative path: index
    std::vector<std::pair<std::uint32_t, std::string>> inNew;  // scan file, its folder
    std::unordered_set<std::string> parentsOfNew;
    const std::uint32_t oldBlocks = static_cast<std::uint32_t>(plan.Blocks.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const FolderFile& file = scan.Files[fresh[i]];
        if (atADirectory[i]) {
            plan.Left.push_back({file.Relative, AtADirectory});
            continue;
        }
        const std::string parent = Parent(file.Relative);
        std::string name;
        std::string why;
        if (!DosLevel(LastLevel(file.Relative), name, why)) {
            plan.Faults.push_back({file.Relative, why});
            continue;
        }
        const auto block = blockOf.find(FileKey(parent));
        if (block != blockOf.end()) {
            // Where the path kalderex joins is too long or maps elsewhere
            // (a directory name of other levels), a new directory of the
            // folder's own DOS text takes the file.
            std::string key;
            if (DosFileName(file.Relative, block->second.second, name, why) &&
                EntryKey(OutputPath(Name(block->second.second), Name(name)), key) &&
                key == FileKey(file.Relative)) {
                plan.Added.push_back({fresh[i], block->second.first, name});
                continue;
            }
        }
        inNew.emplace_back(fresh[i], parent);
        parentsOfNew.insert(parent);
    }
    // Folders of the walk that nothing makes and that hold no folder of
    // their own (empty ones, or ones with nothing but new files): each a
    // new directory, which makes every level above it.
    std::unordered_set<std::string> holdsFolders;
    for (const std::string& directory : scan.Directories) holdsFolders.insert(Parent(directory));
    std::vector<std::string> needed(parentsOfNew.begin(), parentsOfNew.end());
    for (const std::string& directory : scan.Directories) {
        const std::string key = FileKey(directory);
        if (made.count(key) != 0 || holdsFolders.count(directory) != 0 ||
            parentsOfNew.count(directory) != 0)
            continue;
        if (AtOrBelow(key, matched.KeptAtDirectories)) {
            plan.Left.push_back({directory, AtAKeptFile});
            continue;
        }
        needed.push_back(directory);
    }
    std::sort(needed.begin(), needed.end());
    // Their DOS text: each level mapped back, as the fresh form maps it.
    std::unordered_map<std::string, std::string> dosOf{{"", ""}};
    std::unordered_set<std::string> faulted;
    const std::function<bool(const std::string&, std::string&)> dosText =
        [&](const std::string& relative, std::string& dos) {
            const auto known = dosOf.find(relative);
            if (known != dosOf.end()) {
                dos = known->second;
                return true;
            }
            if (faulted.count(relative) != 0) return false;
            std::string parentDos;
            if (!dosText(Parent(relative), parentDos)) return false;
            std::string why;
            if (!DosDirectory(relative, parentDos, dos, why)) {
                plan.Faults.push_back({relative, why});
                faulted.insert(relative);
                return false;
            }
            dosOf.emplace(relative, dos);
            return true;
        };
    for (const std::string& directory : needed) {
        std::string dos;
        if (!dosText(directory, dos)) continue;
        newDirectories.emplace(directory, plan.NewDirectories.size());
        plan.NewDirectories.push_back({directory, dos.empty() ? "." : dos});
    }
    for (const auto& [file, parent] : inNew) {
        const auto directory = newDirectories.find(parent);
        if (directory == newDirectories.end()) continue;  // its folder is at fault
        std::string name;
        std::string why;
        if (!DosFileName(scan.Files[file].Relative, plan.NewDirectories[directory->second].Name,
                         name, why)) {
            plan.Faults.push_back({scan.Files[file].Relative, why});
            continue;
        }
        plan.Added.push_back(
            {file, oldBlocks + static_cast<std::uint32_t>(directory->second), name});
    }
    // New directories by their DOS text, and the new entries of each block
    // by their names.
    std::vector<std::size_t> order(plan.NewDirectories.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan.NewDirectories[a].Name < plan.NewDirectories[b].Name;
    });
    std::vector<std::uint32_t> placeOf(order.size());
    std::vector<NewDirectory> sorted;
    for (std::size_t i = 0; i < order.size(); ++i) {
        placeOf[order[i]] = static_cast<std::uint32_t>(i);
        sorted.push_back(std::move(plan.NewDirectories[order[i]]));
    }
    plan.NewDirectories = std::move(sorted);
    for (Addition& added : plan.Added) {
        if (added.Block >= oldBlocks) added.Block = oldBlocks + placeOf[added.Block - oldBlocks];
    }
    std::sort(plan.Added.begin(), plan.Added.end(), [](const Addition& a, const Addition& b) {
        return a.Block != b.Block ? a.Block < b.Block : a.Name < b.Name;
    });
    for (std::size_t i = 0; i < plan.Added.size(); ++i) {
        const Addition& added = plan.Added[i];
        if (i > 0 && added.Block == plan.Added[i - 1].Block && added.Name == plan.Added[i - 1].Name)
            plan.Faults.push_back(
                {scan.Files[added.File].Relative, "another file has the same DOS name"});
        if (added.Block < oldBlocks) {
            BlockState& block = plan.Blocks[added.Block];
            if (block.AddedCount == 0) block.AddedFirst = static_cast<std::uint32_t>(i);
            ++block.AddedCount;
        }
    }
    return true;
}

// The bytes that no entry reads behind the tables: not in the range of a
// stored or compressed entry's data, and in no gap between those where an
// entry of unknown format points (its data may lie there).
std::uint64_t UnreadBytes(Reads& reads, std::uint64_t tablesEnd, std::uint64_t size) {
    std::sort(reads.Ranges.begin(), reads.Ranges.end());
    std::sort(reads.UnknownAt.begin(), reads.UnknownAt.end());
    std::uint64_t unread = 0;
    std::uint64_t covered = tablesEnd;  // every byte before is read, or the tables
    const auto gap = [&](std::uint64_t from, std::uint64_t to) {
        if (to <= from) return;
        const auto unknown = std::lower_bound(reads.UnknownAt.begin(), reads.UnknownAt.end(), from);
        if (unknown != reads.UnknownAt.end() && *unknown < to) return;
        unread += to - from;
    };
    for (const auto& [start, end] : reads.Ranges) {
        if (end <= covered) continue;
        if (start > covered) gap(covered, std::min(start, size));
        covered = std::max(covered, end);
    }
    if (covered < size) gap(covered, size);
    return unread;
}

// The digests of the bytes behind the tables, a piece at a time on the
// workers: what the new archive's copy of them must hold.
bool DigestBehind(const host::FileHandle& original, PatchPlan& plan, Workers& workers,
                  std::string& failure) {
    CopiedRegion& behind = plan.Behind;
    behind.Length = plan.ArchiveSize - plan.TablesEnd;
    const std::size_t pieces =
        static_cast<std::size_t>((behind.Length + CopiedPiece - 1) / CopiedPiece);
    behind.Pieces.assign(pieces, Digest{});
    std::vector<std::string> buffers(workers.Count());
    std::vector<int> codes(pieces, 0);
    for (std::size_t i = 0; i < pieces; ++i) {
        workers.Submit([&, i](unsigned worker) {
            const std::uint64_t at = i * CopiedPiece;
            const auto length = static_cast<std::size_t>(std::min(CopiedPiece, behind.Length - at));
            std::string& bytes = buffers[worker];
            bytes.resize(length);
            std::size_t got = 0;
            codes[i] = host::ReadAt(original, bytes.data(), length, plan.TablesEnd + at, got);
            if (codes[i] == 0 && got != length) codes[i] = ShortRead;
            if (codes[i] == 0) behind.Pieces[i] = DigestOf(bytes);
        });
        // A few pieces at a time: each holds a buffer while it runs.
        while (workers.Pending() > 2 * workers.Count()) workers.WaitNext();
    }
    workers.WaitAll();
    for (std::size_t i = 0; i < pieces; ++i) {
        if (codes[i] != 0) {
            failure = "original archive: cannot be read at position " +
                      FormatInteger(static_cast<std::int64_t>(plan.TablesEnd + i * CopiedPiece));
            return false;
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

std::string ShownPathOf(const host::FileHandle& original, std::uint64_t number) {
    return PathOf(original, number);
}

bool KeptByEntries(const host::FileHandle& original, const PathPatterns& defaults,
                   std::vector<std::string>& kept, std::string& failure) {
    kept.clear();
    if (defaults.Empty()) return true;
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartOriginal(original, *walk, failure)) return false;
    std::string key;
    while (NextOriginalEntry(*walk, failure)) {
        if (EntryKey(EntryPath(*walk), key) && defaults.Matches(key)) kept.push_back(key);
    }
    if (!failure.empty()) return false;
    // The original's directories too, empty ones included: a folder that is
    // one of them stays in (its key ends in '/', so that only a folder
    // holds it).
    for (const DirectoryNode* node = walk->Tables.Names.Head; node != nullptr;
         node = NextNode(node)) {
        if (DirectoryKey(NodeName(node), key) && !key.empty() && defaults.Matches(key))
            kept.push_back(key + "/");
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return true;
}

bool PlanLayout(const host::FileHandle& original, const FolderScan& scan,
                const PackCommand& command, PatchPlan& plan, std::string& failure) {
    std::int64_t size = 0;
    if (int code = host::FileSize(original, size)) {
        failure = "original archive: its size cannot be had (" + std::to_string(code) + ")";
        return false;
    }
    plan.ArchiveSize = static_cast<std::uint64_t>(size);
    const FolderKeys keys = KeysOf(scan);
    const PathPatterns excludes(command.Excludes);
    Matched matched;
    if (!MatchEntries(original, scan, command, excludes, keys, plan, matched, failure) ||
        !PlaceNewFiles(original, scan, command, keys, matched, plan, failure))
        return false;
    plan.DecodedBytes = matched.DecodedBytes;
    std::sort(plan.Left.begin(), plan.Left.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    bool removedBlock = false;
    for (const BlockState& block : plan.Blocks) removedBlock = removedBlock || block.Remove;
    plan.Restructured = !plan.Removed.empty() || removedBlock || !plan.Added.empty() ||
                        !plan.NewDirectories.empty();
    return true;
}

bool PlanData(const host::FileHandle& original, const host::Folder& folder, Workers& workers,
              Progress& progress, PatchPlan& plan, std::string& failure) {
    progress.Start("comparing", plan.DecodedBytes, 0);
    Reads reads;
    if (!DecodeEntries(original, folder, plan, workers, progress, reads, failure)) return false;
    plan.Unread = UnreadBytes(reads, plan.TablesEnd, plan.ArchiveSize);
    return KeptDataStays(original, plan, failure) && DigestBehind(original, plan, workers, failure);
}

}  // namespace kalderex::pack
