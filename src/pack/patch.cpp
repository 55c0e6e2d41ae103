#include "pack/patch.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "pack/archive_read.h"
#include "pack/archive_tables.h"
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

bool Known(const FileEntry& fields) {
    return fields.FileId == EntryStored || fields.FileId == EntryCompressed;
}

// What a patch run learns of the original before it writes.
struct PatchPlan {
    std::vector<ReadEntry> Entries;
    std::vector<std::string> Keys;  // of every stored and compressed entry
    std::vector<Decoded> Contents;  // of every stored and compressed entry
    std::vector<bool> Changed;      // per entry: gets a new data area
    std::vector<LeftOut> Left;
};

// The bytes of the fields a changed entry gets rewritten: FileOffset and
// FileSize, and CompressedSize for a compressed entry.
std::pair<std::uint64_t, std::uint64_t> RewrittenFields(const ReadEntry& entry) {
    const std::uint64_t from = entry.FieldsAt + 4;
    return {from, from + (entry.Fields.FileId == EntryCompressed ? 12 : 8)};
}

// A kept entry whose data (a compressed entry's chunks, over-read
// included) covers a field that is rewritten would read other bytes in the
// new archive.
bool NoKeptDataUnderRewrites(const PatchPlan& plan, std::string& failure) {
    for (std::size_t c = 0; c < plan.Entries.size(); ++c) {
        if (!plan.Changed[c]) continue;
        const auto [from, to] = RewrittenFields(plan.Entries[c]);
        for (std::size_t k = 0; k < plan.Entries.size(); ++k) {
            if (plan.Changed[k] || !Known(plan.Entries[k].Fields)) continue;
            // An entry that reads nothing (size 0) covers nothing.
            const std::uint64_t start = DataPosition(plan.Entries[k].Fields);
            const std::uint64_t end = plan.Contents[k].ReadEnd;
            if (start < end && start < to && from < end) {
                failure = "the data of kept entry " + ShownDosText(EntryPath(plan.Entries[k])) +
                          " covers fields of changed entry " +
                          ShownDosText(EntryPath(plan.Entries[c])) + " that would be rewritten";
                return false;
            }
        }
    }
    return true;
}

// Reads the original whole, as kalderex does, matches its entries to the
// folder's files and decides which entries change.
bool Plan(ArchiveReader& reader, const host::Folder& folder, const FolderScan& scan,
          PatchPlan& plan, std::string& failure) {
    if (!ReadTables(reader, plan.Entries, failure)) {
        failure = "original archive: " + failure;
        return false;
    }
    const std::size_t count = plan.Entries.size();
    plan.Keys.assign(count, "");
    plan.Contents.assign(count, Decoded{});
    plan.Changed.assign(count, false);
    std::map<std::string, std::size_t> lastEntry;  // key: the entry whose bytes the file holds
    std::set<std::string> unknownKeys;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key;
        const bool mapped = EntryKey(plan.Entries[i], key);
        if (!Known(plan.Entries[i].Fields)) {
            if (mapped) unknownKeys.insert(key);
            continue;
        }
        if (!mapped) {
            failure = "original archive: kalderex would refuse the path of entry " +
                      ShownDosText(EntryPath(plan.Entries[i]));
            return false;
        }
        plan.Keys[i] = key;
        lastEntry[key] = i;
    }
    std::map<std::string, const FolderFile*> files;
    for (const FolderFile& file : scan.Files) {
        const std::string key = FileKey(file.Relative);
        if (lastEntry.count(key) != 0) {
            files[key] = &file;
        } else {
            plan.Left.push_back({file.Relative, unknownKeys.count(key) != 0
                                                    ? "unknown entry format, not replaced"
                                                    : "not in the archive"});
        }
    }
    std::set<std::string> changedKeys;
    ContentSink sink;
    FolderFileReader content;
    for (std::size_t i = 0; i < count; ++i) {
        if (!Known(plan.Entries[i].Fields)) continue;
        // The last entry of a file decides, compared with the file's bytes.
        const auto file = files.find(plan.Keys[i]);
        const bool decides = file != files.end() && lastEntry.at(plan.Keys[i]) == i;
        if (decides && !content.Open(folder, *file->second, failure)) return false;
        if (!DecodeEntry(reader, sink, plan.Entries[i], decides ? &content : nullptr,
                         plan.Contents[i], failure)) {
            failure = "original archive: " + failure;
            return false;
        }
        if (plan.Contents[i].ReadFailure != 0) {
            failure = content.ReadFailure(plan.Contents[i].ReadFailure);
            return false;
        }
        content.Close();
        if (decides && !plan.Contents[i].Same) changedKeys.insert(plan.Keys[i]);
    }
    for (std::size_t i = 0; i < count; ++i)
        plan.Changed[i] = Known(plan.Entries[i].Fields) && changedKeys.count(plan.Keys[i]) != 0;
    return NoKeptDataUnderRewrites(plan, failure);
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
    {
        ArchiveReader reader;
        AttachFileSource(reader, original.Get());
        if (!Plan(reader, folder.Get(), scan, plan, failure)) return Failed(listing, failure);
    }
    // Any file reads as tables of no entry (a picture's first bytes as a
    // negative count): nothing to patch, and most likely no archive.
    if (plan.Entries.empty())
        return Failed(listing, ShownHostText(command.Original) +
                                   " holds no entries: is it an archive of the game? (the fresh "
                                   "form makes a new archive)");

    NewArchive archive;
    if (!archive.Create(command.Target, failure)) return Failed(listing, failure);
    ReportLeftovers(listing, archive.Leftovers());
    std::uint64_t end = 0;
    if (!CopyOriginal(original.Get(), ShownHostText(command.Original), archive, end, failure))
        return Failed(listing, failure);

    std::vector<std::size_t> changed;
    std::vector<AreaJob> jobs;
    std::map<std::string, const FolderFile*> files;
    for (const FolderFile& file : scan.Files) files[FileKey(file.Relative)] = &file;
    for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
        if (!plan.Changed[i]) continue;
        changed.push_back(i);
        jobs.push_back({files.at(plan.Keys[i]), plan.Entries[i].Fields.FileId == EntryCompressed
                                                    ? AreaKind::Compressed
                                                    : AreaKind::Stored});
    }
    std::vector<std::string> lines;
    auto placed = [&](std::size_t j, const Area& area) {
        ReadEntry& entry = plan.Entries[changed[j]];
        entry.Fields.FileOffset = static_cast<std::int32_t>(area.Offset);
        entry.Fields.FileSize = area.FileSize;
        if (area.FileId == EntryCompressed)
            entry.Fields.CompressedSize = static_cast<std::int32_t>(area.Size);
        plan.Contents[changed[j]].Content = area.Content;
        std::string fields;
        AppendLong(fields, entry.Fields.FileOffset);
        AppendLong(fields, entry.Fields.FileSize);
        AppendLong(fields, entry.Fields.CompressedSize);
        const auto [from, to] = RewrittenFields(entry);
        if (!archive.Write(std::string_view(fields).substr(0, static_cast<std::size_t>(to - from)),
                           from, failure))
            return false;
        lines.push_back(EntryLine(EntryPath(entry), entry.Fields.FileId, entry.Fields.FileSize,
                                  entry.Fields.CompressedSize));
        return true;
    };
    const unsigned threads = EncodingThreads(command);
    if (!WriteAreas(folder.Get(), jobs, threads, archive, end, placed, failure))
        return Failed(listing, failure);

    std::vector<ExpectedEntry> expected;
    for (std::size_t i = 0; i < plan.Entries.size(); ++i) {
        const ReadEntry& entry = plan.Entries[i];
        const FileEntry& f = entry.Fields;
        expected.push_back({entry.Directory, std::string(f.EntryName.View()), f.FileId,
                            f.FileOffset, f.FileSize, f.CompressedSize, plan.Contents[i].Content});
    }
    std::vector<LeftOut> leftOut = scan.Left;
    leftOut.insert(leftOut.end(), plan.Left.begin(), plan.Left.end());
    std::sort(leftOut.begin(), leftOut.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    const std::size_t kept = plan.Entries.size() - changed.size();
    const Report report = WrittenReport(listing, lines, leftOut,
                                        SummaryLine(false, changed.size(), kept, leftOut.size()));
    if (!CheckAndCommit(archive, expected, failure)) return Failed(listing, failure);
    return Send(listing, report);
}

}  // namespace kalderex::pack
