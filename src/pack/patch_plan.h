// The patch form's plan: what it learns of the original before it writes,
// in walks over the original's tables. The first reads them whole, as
// kalderex reads them, and matches every entry's path with the folder's
// files; the second decodes every stored and compressed entry's data and
// compares the last entry of each file with its bytes; then no kept
// entry's data may cover a field that is rewritten. Of an entry the plan
// holds no more than its content's digest (a stored or compressed entry's)
// and, when its file is in the folder, where its fields lie.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "format/layout.h"
#include "host/files.h"
#include "host/folder.h"
#include "pack/archive_read.h"
#include "pack/digest.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

inline bool Known(const FileEntry& fields) {
    return fields.FileId == EntryStored || fields.FileId == EntryCompressed;
}

inline constexpr std::uint64_t NoEntry = ~std::uint64_t{0};
inline constexpr std::uint32_t NoFile = ~std::uint32_t{0};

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

// What a patch run learns of the original before it writes.
struct PatchPlan {
    const FolderScan* Scan = nullptr;
    // By KeyHash, so that an entry finds its file by its key without a copy
    // of every key.
    std::vector<FileState> Files;
    std::deque<Candidate> Candidates;   // in archive order
    std::deque<DataInTables> InTables;  // in archive order
    std::vector<Digest> Contents;       // of every stored and compressed entry, in archive order
    std::uint64_t Entries = 0;          // every entry of the tables
    std::uint64_t TablesEnd = 0;        // the position behind the last block
    std::vector<LeftOut> Left;          // files that belong to no stored or compressed entry
};

inline bool IsChanged(const PatchPlan& plan, std::uint32_t file) {
    return file != NoFile && plan.Files[file].Changed;
}

inline const FolderFile& FileOf(const PatchPlan& plan, const FileState& state) {
    return plan.Scan->Files[state.File];
}

// The bytes of the fields a changed entry gets rewritten: FileOffset and
// FileSize, and CompressedSize for a compressed entry.
inline std::pair<std::uint64_t, std::uint64_t> RewrittenFields(std::uint64_t fieldsAt,
                                                               std::int32_t fileId) {
    const std::uint64_t from = fieldsAt + 4;
    return {from, from + (fileId == EntryCompressed ? 12 : 8)};
}

// Walks the original's tables from the start, or says why not ("original
// archive: " and the reason).
bool StartOriginal(const host::FileHandle& original, ArchiveWalk& walk, std::string& failure);
// The next entry of the original, as NextEntry, its failure said as above.
bool NextOriginalEntry(ArchiveWalk& walk, std::string& failure);

// Reads the original whole, as kalderex does, matches its entries to the
// folder's files (which the plan refers to: the scan must outlive it) and
// decides which entries change. False with the reason.
bool Plan(const host::FileHandle& original, const host::Folder& folder, const FolderScan& scan,
          PatchPlan& plan, std::string& failure);

}  // namespace kalderex::pack
