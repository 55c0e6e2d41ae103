/*
 * Decides whether a freshly written archive may take its final name. The tables are read back
 * first, then each entry is matched against the expected one at the same position and, if stored
 * or compressed, decoded so that its digest can be compared. The first mismatch ends the check
 * with its reason.
 */
#include "pack/read_back.h"

#include "pack/archive_read.h"
#include "pack/listing.h"

namespace kalderex::pack {

bool CheckArchive(host::FileHandle file, const std::vector<ExpectedEntry>& expected,
                  std::string& failure) {
    ArchiveReader reader;
    AttachFileSource(reader, file);
    std::vector<ReadEntry> entries;
    std::string why;
    if (!ReadTables(reader, entries, why)) {
        failure = "the new archive does not read back: " + why;
        return false;
    }
    // Equal counts are what make expected[i] a valid index in the loop below.
    if (entries.size() != expected.size()) {
        failure = "the new archive does not read back: it holds another number of entries";
        return false;
    }
    ContentSink sink;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ReadEntry& entry = entries[i];
        const ExpectedEntry& meant = expected[i];
        const FileEntry& fields = entry.Fields;
        // Entries are matched by position, so a changed order fails too: A, B read back as B, A
        // stops at i = 0.
        const bool same =
            entry.Directory == meant.Directory && fields.EntryName.View() == meant.Name &&
            fields.FileId == meant.FileId && fields.FileOffset == meant.FileOffset &&
            fields.FileSize == meant.FileSize && fields.CompressedSize == meant.CompressedSize;
        Decoded decoded;
        if (!same) {
            failure = "the new archive does not read back: the fields of entry " +
                      ShownDosText(EntryPath(entry)) + " differ";
            return false;
        }
        // For any other FileId the field comparison is the whole check, and meant.Content is not
        // looked at.
        if (fields.FileId != EntryStored && fields.FileId != EntryCompressed) continue;
        if (!DecodeEntry(reader, sink, entry, nullptr, decoded, why)) {
            failure = "the new archive does not read back: " + why;
            return false;
        }
        if (!(decoded.Content == meant.Content)) {
            failure = "the new archive does not read back: entry " +
                      ShownDosText(EntryPath(entry)) + " does not decode to its file";
            return false;
        }
    }
    return true;
}

bool CheckAndCommit(NewArchive& archive, const std::vector<ExpectedEntry>& expected,
                    std::string& failure) {
    // The && stops at the first failure, so Commit is reached only after both earlier steps
    // succeed.
    return archive.Sync(failure) && CheckArchive(archive.File(), expected, failure) &&
           archive.Commit(failure);
}

}  // namespace kalderex::pack
