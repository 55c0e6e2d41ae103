// Reading an archive with the format code as kalderex reads it: the tables
// front to back with the format's walk, one entry at a time, and every
// stored and compressed entry's data, decoded into a digest (and compared
// with a file's bytes where asked). Serves both the original of the patch
// form and the read-back check of a new archive. Nothing of an entry is
// kept once the walk has passed it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/layout.h"
#include "format/table_walk.h"
#include "host/files.h"
#include "pack/digest.h"
#include "pack/folder_file.h"
#include "text/utf8_scan.h"

namespace kalderex::pack {

// A stored or compressed entry: one whose data kalderex reads.
inline bool Known(const FileEntry& fields) {
    return fields.FileId == EntryStored || fields.FileId == EntryCompressed;
}

// Reads the open file through the reader, from position 0 with nothing
// buffered. The handle must outlive the reader; it stays open.
void AttachFileSource(ArchiveReader& reader, const host::FileHandle& file);

// A walk over an archive file's tables from its start: the header, the
// name table, then the blocks and their entries. The reader's two windows
// are 128 KiB: the record is made on the heap.
struct ArchiveWalk {
    ArchiveReader Reader;
    ArchiveTables Tables;
};

// Reads the header and the name table of the open file. False with the
// reason (the operation and the archive position) in failure when the
// archive ends inside them or a read fails.
bool StartWalk(ArchiveWalk& walk, const host::FileHandle& file, std::string& failure);

// Reads on to the next entry, past any block headers (walk.Tables.Walk
// holds it, with its directory's name). False at the end of the tables,
// and false with the reason in failure when the archive ends inside them or
// a read fails; failure is empty at the end.
bool NextEntry(ArchiveWalk& walk, std::string& failure);

// The reason for a failure of the walk over the tables ("the archive's
// tables end early, at position P").
std::string TableFailure(const Status& status);

// Reads on to the next record: a block header or an entry (walk.Tables.Walk
// holds it), or the end. False with the reason in failure when the archive
// ends inside the tables or a read fails.
bool NextStep(ArchiveWalk& walk, TableStep& step, std::string& failure);

// The entry the walk last read: its path as kalderex shows it (the
// directory name, a backslash and the entry's name, cut at 255 bytes).
Name EntryPath(const ArchiveWalk& walk);

struct Decoded {
    Digest Content;
    std::uint64_t ReadEnd = 0;  // one past the last archive byte the data took
    bool Same = false;          // the content equals the file compared with
    int ReadFailure = 0;        // the code of a failed read of that file, 0 if none
    std::uint32_t Crc = 0;      // of the content, when asked for
    text::Utf8Scan Text;        // of the content, when asked for
};

// What a sink works out of an entry's content besides its digest.
struct ContentAsked {
    bool Crc = false;
    bool Text = false;
};

// Where an entry's data goes while it is decoded: nowhere but a digest,
// and a comparison with the file it should equal, read piece by piece as
// the decoder hands its buffer on and no more once a byte differs. Only the
// decoder's history and one piece of the file are kept, whatever the
// entry's size; one sink serves every entry.
class ContentSink final : public ByteSink {
public:
    ContentSink();
    ContentSink(const ContentSink&) = delete;
    ContentSink& operator=(const ContentSink&) = delete;
    ~ContentSink() = default;

    // Starts an entry afresh, compared with the open file (none: nullptr).
    void Start(const FolderFileReader* compare, ContentAsked asked = {});
    Status HandOver() override;
    Status Flush() override;
    Decoded Result() const;

private:
    void Take();

    const FolderFileReader* compare_ = nullptr;
    ContentAsked asked_;
    std::uint32_t crc_ = 0;
    text::Utf8Scan text_;
    bool same_ = true;
    int readFailure_ = 0;  // the code of a failed read of the file compared with
    Digest digest_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::unique_ptr<unsigned char[]> piece_;  // of the file compared with
};

// Decodes a stored or compressed entry's data as kalderex does (a stored
// FileSize of 0 or less reads nothing; a compressed entry reads whole
// chunks until CompressedSize is reached). With compare, Same tells whether
// the decoded content is exactly that file's bytes (ReadFailure set when the
// file could not be read). False with the reason (the entry's path and the
// archive position) when the data cannot be read.
bool DecodeEntry(ArchiveReader& reader, ContentSink& sink, const FileEntry& fields,
                 const Name& path, const FolderFileReader* compare, Decoded& decoded,
                 std::string& failure, ContentAsked asked = {});

// The reason for a failure of an entry's data at the position start.
std::string DataFailure(const Name& path, std::uint64_t start, const Status& status);

}  // namespace kalderex::pack
