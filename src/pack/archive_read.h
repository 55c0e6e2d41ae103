// Reading an archive with the format code as kalderex reads it: the tables
// front to back, then every stored and compressed entry's data, decoded
// into a digest (and compared with a file's bytes where asked). Serves both
// the original of the patch form and the read-back check of a new archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/layout.h"
#include "host/files.h"
#include "pack/digest.h"
#include "pack/folder_file.h"

namespace kalderex::pack {

// Reads the open file through the reader, from position 0 with nothing
// buffered. The handle must outlive the reader; it stays open.
void AttachFileSource(ArchiveReader& reader, const host::FileHandle& file);

struct ReadEntry {
    std::string Directory;  // the name its block takes from the name table
    FileEntry Fields;
    std::uint64_t FieldsAt = 0;  // the archive position of its FileId
};

// The header, the name table and the blocks, read strictly forward from
// position 0. False with the reason (the archive position and what failed)
// in failure when the archive ends inside them or a read fails.
bool ReadTables(ArchiveReader& reader, std::vector<ReadEntry>& entries, std::string& failure);

struct Decoded {
    Digest Content;
    std::uint64_t ReadEnd = 0;  // one past the last archive byte the data took
    bool Same = false;          // the content equals the file compared with
    int ReadFailure = 0;        // the code of a failed read of that file, 0 if none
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
    void Start(const FolderFileReader* compare);
    Status HandOver() override;
    Status Flush() override;
    Decoded Result() const;

private:
    void Take();

    const FolderFileReader* compare_ = nullptr;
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
bool DecodeEntry(ArchiveReader& reader, ContentSink& sink, const ReadEntry& entry,
                 const FolderFileReader* compare, Decoded& decoded, std::string& failure);

// The entry's path as kalderex shows it: the directory name, a backslash
// and the entry's name, cut at 255 bytes.
std::string EntryPath(const ReadEntry& entry);

}  // namespace kalderex::pack
