#include "pack/archive_read.h"

#include <cstring>

#include "format/decode.h"
#include "format/error_codes.h"
#include "pack/failure.h"
#include "pack/listing.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

std::string Position(std::uint64_t position) {
    return FormatInteger(static_cast<std::int64_t>(position));
}

std::string TableFailure(const Status& status) {
    if (status.Code == ShortRead)
        return "the archive's tables end early, at position " + Position(status.Position);
    return "the archive's tables cannot be read at position " + Position(status.Position) + " (" +
           CodeMeaning(status.Code) + ")";
}

int ReadFromFile(void* context, void* buffer, std::size_t count, std::uint64_t offset,
                 std::size_t& got) {
    return host::ReadAt(*static_cast<const host::FileHandle*>(context), buffer, count, offset, got);
}

}  // namespace

void AttachFileSource(ArchiveReader& reader, const host::FileHandle& file) {
    AttachSource(reader, ByteSource{ReadFromFile, const_cast<host::FileHandle*>(&file)});
}

bool StartWalk(ArchiveWalk& walk, const host::FileHandle& file, std::string& failure) {
    AttachFileSource(walk.Reader, file);
    const Status status = StartArchiveTables(walk.Reader, walk.Tables);
    if (status.Failed()) failure = TableFailure(status);
    return !status.Failed();
}

bool NextEntry(ArchiveWalk& walk, std::string& failure) {
    failure.clear();
    for (TableStep step;;) {
        const Status status = NextTableStep(walk.Tables.Walk, walk.Reader, step);
        if (status.Failed()) {
            failure = TableFailure(status);
            return false;
        }
        if (step == TableStep::Entry) return true;
        if (step == TableStep::End) return false;
    }
}

Name EntryPath(const ArchiveWalk& walk) {
    return OutputPath(walk.Tables.Walk.Directory, walk.Tables.Walk.Entry.EntryName);
}

ContentSink::ContentSink() : buffer_(new unsigned char[OutputBufferSize]) { Bytes = buffer_.get(); }

void ContentSink::Start(const FolderFileReader* compare) {
    compare_ = compare;
    same_ = true;
    readFailure_ = 0;
    if (compare != nullptr && !piece_) piece_.reset(new unsigned char[OutputBufferSize]);
    digest_ = Digest{};
    Used = Written = 0;
}

Status ContentSink::HandOver() {
    Take();
    const std::size_t keep = Used < OutputHistorySize ? Used : OutputHistorySize;
    std::memmove(Bytes, Bytes + Used - keep, keep);
    Used = Written = keep;
    return {};
}

Status ContentSink::Flush() {
    Take();
    return {};
}

Decoded ContentSink::Result() const {
    Decoded decoded;
    decoded.Content = digest_;
    decoded.Same = compare_ != nullptr && same_ &&
                   digest_.Count == static_cast<std::uint64_t>(compare_->Size());
    decoded.ReadFailure = readFailure_;
    return decoded;
}

void ContentSink::Take() {
    const std::string_view bytes(reinterpret_cast<const char*>(Bytes + Written), Used - Written);
    if (compare_ != nullptr && same_) {
        const std::uint64_t at = digest_.Count;
        same_ = at + bytes.size() <= static_cast<std::uint64_t>(compare_->Size());
        std::size_t got = 0;
        if (same_) readFailure_ = compare_->ReadAt(piece_.get(), bytes.size(), at, got);
        same_ = same_ && readFailure_ == 0 && got == bytes.size() &&
                std::memcmp(piece_.get(), bytes.data(), got) == 0;
    }
    AddToDigest(digest_, bytes);
    Written = Used;
}

bool DecodeEntry(ArchiveReader& reader, ContentSink& sink, const FileEntry& fields,
                 const Name& path, const FolderFileReader* compare, Decoded& decoded,
                 std::string& failure) {
    sink.Start(compare);
    const std::uint64_t start = DataPosition(fields);
    MoveArchive(reader, start);
    Status status;
    if (fields.FileId == EntryCompressed) {
        std::int64_t bytesRead = 0;
        status = DecodeCompressed(reader, sink, fields.CompressedSize, bytesRead);
    } else {
        status = CopyBlocks(reader, sink, fields.FileSize);
        if (!status.Failed()) status = sink.Flush();
    }
    if (status.Failed()) {
        failure = "entry " + ShownDosText(path.View()) + ": its data at position " +
                  Position(start) + " " +
                  (status.Code == ShortRead
                       ? "runs past the end of the archive"
                       : std::string("cannot be read (") + CodeMeaning(status.Code) + ")") +
                  " at position " + Position(status.Position);
        return false;
    }
    decoded = sink.Result();
    decoded.ReadEnd = ArchivePosition(reader);
    return true;
}

}  // namespace kalderex::pack
