// The patch form's plan: what it learns of the original and the folder
// before it writes, in walks over the original's tables. The first reads
// them whole, as kalderex reads them, and matches every entry's path with
// the folder's files; the second reads every stored and compressed entry's
// data on the workers and compares the last entry of each file with its
// bytes; then the files that belong to no entry are placed as new entries
// (and the folders that the archive lacks as new directories), and, with
// --sync, the entries whose files are gone are taken out. Of an entry the
// plan holds no more than a few numbers: where its data lies, and, when its
// file is in the folder, where its fields lie.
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
#include "pack/command_line.h"
#include "pack/dos_names.h"
#include "pack/folder_scan.h"
#include "pack/progress.h"
#include "pack/read_back.h"
#include "pack/workers.h"

namespace kalderex::pack {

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
    bool OldText = false;             // the decider's content is UTF-8 text beyond ASCII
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

// A directory block of the original.
struct BlockState {
    std::uint32_t Entries = 0;     // that the walk read
    std::uint32_t Removed = 0;     // of them, taken out
    bool Remove = false;           // its name and block go
    std::uint32_t AddedFirst = 0;  // its new entries in PatchPlan::Added
    std::uint32_t AddedCount = 0;
};

// A file of the folder that becomes a new entry at the end of a block.
struct Addition {
    std::uint32_t File = 0;   // in the scan
    std::uint32_t Block = 0;  // the original's, or the original's count and a new directory's
    std::string Name;         // its DOS name
};

// A folder the archive lacks: a new name at the end of the name table and
// a block of its own.
struct NewDirectory {
    std::string Relative;
    std::string Name;  // DOS text
};

// What a patch run learns of the original before it writes.
struct PatchPlan {
    const FolderScan* Scan = nullptr;
    // By KeyHash, so that an entry finds its file by its key without a copy
    // of every key.
    std::vector<FileState> Files;
    std::deque<Candidate> Candidates;    // in archive order
    std::deque<DataInTables> InTables;   // in archive order
    std::vector<std::uint64_t> Removed;  // the entries taken out, in archive order
    std::vector<std::uint64_t>
        WithoutFile;                 // stored or compressed entries kept, whose file is missing
    std::vector<BlockState> Blocks;  // in archive order
    std::vector<Addition> Added;     // by block, then by name
    std::vector<NewDirectory> NewDirectories;  // by DOS text
    std::uint64_t Entries = 0;                 // every entry of the tables
    std::uint64_t TablesEnd = 0;               // the position behind the last block
    std::uint64_t ArchiveSize = 0;             // the original's bytes
    std::uint64_t KeptExcluded = 0;  // entries kept because --exclude leaves their file out
    std::uint64_t DecodedBytes = 0;  // the content of the entries that decide
    std::uint64_t Unread = 0;        // bytes behind the tables that no entry reads
    // The tables change their layout: entries or directories are added or
    // taken out, so they are written anew and what follows them moves.
    bool Restructured = false;
    std::vector<LeftOut> Left;      // files that go in as no entry
    std::vector<NameFault> Faults;  // new files and folders without a DOS name
    CopiedRegion Behind;            // the digests of the bytes behind the tables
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

// The keys of the files that entries of the original hold and that the
// default excludes match: the walk of the folder leaves them in.
bool KeptByEntries(const host::FileHandle& original, const PathPatterns& defaults,
                   std::vector<std::string>& kept, std::string& failure);

// Reads the original's tables whole, as kalderex does, and matches its
// entries to the folder's files (which the plan refers to: the scan must
// outlive it): which entries go, which files and folders come and where.
// False with the reason.
bool PlanLayout(const host::FileHandle& original, const FolderScan& scan,
                const PackCommand& command, PatchPlan& plan, std::string& failure);

// Then reads every stored and compressed entry's data, as kalderex does,
// decides which entries change, checks that no kept entry's data lies where
// the new archive holds other bytes, and takes the digests of the bytes
// behind the tables. False with the reason.
bool PlanData(const host::FileHandle& original, const host::Folder& folder, Workers& workers,
              Progress& progress, PatchPlan& plan, std::string& failure);

// The path of the entry of that number, for a message.
std::string ShownPathOf(const host::FileHandle& original, std::uint64_t number);

}  // namespace kalderex::pack
