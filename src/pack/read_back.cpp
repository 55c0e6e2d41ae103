#include "pack/read_back.h"

#include <memory>

#include "pack/archive_read.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

bool SameFields(const FileEntry& a, const FileEntry& b) {
    return a.EntryName == b.EntryName && a.FileId == b.FileId && a.FileOffset == b.FileOffset &&
           a.FileSize == b.FileSize && a.CompressedSize == b.CompressedSize;
}

}  // namespace

bool CheckArchive(host::FileHandle file, const ExpectedEntries& expected, std::string& failure) {
    const std::string fails = "the new archive does not read back: ";
    auto walk = std::make_unique<ArchiveWalk>();
    std::string why;
    if (!StartWalk(*walk, file, why)) {
        failure = fails + why;
        return false;
    }
    ContentSink sink;
    ExpectedEntry meant;
    for (;;) {
        const bool read = NextEntry(*walk, why);
        if (!why.empty()) {
            failure = fails + why;
            return false;
        }
        std::string unknown;
        const bool more = expected(meant, unknown);
        if (!unknown.empty()) {
            failure = unknown;
            return false;
        }
        if (read != more) {
            failure = fails + "it holds another number of entries";
            return false;
        }
        if (!read) return true;
        const TableWalk& at = walk->Tables.Walk;
        const FileEntry& fields = at.Entry;
        const Name path = EntryPath(*walk);
        if (!(at.Directory == meant.Directory) || !SameFields(fields, meant.Fields)) {
            failure = fails + "the fields of entry " + ShownDosText(path.View()) + " differ";
            return false;
        }
        if (fields.FileId != EntryStored && fields.FileId != EntryCompressed) continue;
        Decoded decoded;
        if (!DecodeEntry(walk->Reader, sink, fields, path, nullptr, decoded, why)) {
            failure = fails + why;
            return false;
        }
        if (!(decoded.Content == meant.Content)) {
            failure = fails + "entry " + ShownDosText(path.View()) + " does not decode to its file";
            return false;
        }
    }
}

bool CheckAndCommit(NewArchive& archive, const ExpectedEntries& expected, std::string& failure) {
    return archive.Sync(failure) && CheckArchive(archive.File(), expected, failure) &&
           archive.Commit(failure);
}

}  // namespace kalderex::pack
