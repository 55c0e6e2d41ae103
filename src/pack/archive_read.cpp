/*
 * Walks an archive's tables, decodes entries' data and turns failed statuses into sentences.
 * StartWalk has to come first: it attaches the file and fills walk.Tables, the state that
 * NextEntry and NextStep advance and EntryPath reads. DecodeEntry restarts the sink, moves the
 * reader to the entry's data and lets the decoding fill the sink's buffer; HandOver and Flush both
 * pass the new bytes to Take, which compares, digests and scans them.
 */
#include "pack/archive_read.h"

#include <algorithm>
#include <cstring>

#include "format/decode.h"
#include "format/error_codes.h"
#include "pack/crc32.h"
#include "pack/failure.h"
#include "pack/listing.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

// The file compared with is read this much at a time.
constexpr std::size_t ComparePiece = 64 * 1024;

std::string Position(std::uint64_t position) {
    return FormatInteger(static_cast<std::int64_t>(position));
}

int ReadFromFile(void* context, void* buffer, std::size_t count, std::uint64_t offset,
                 std::size_t& got) {
    return host::ReadAt(*static_cast<const host::FileHandle*>(context), buffer, count, offset, got);
}

}  // namespace

std::string TableFailure(const Status& status) {
    if (status.Code == ShortRead)
        return "the archive's tables end early, at position " + Position(status.Position);
    return "the archive's tables cannot be read at position " + Position(status.Position) + " (" +
           CodeMeaning(status.Code) + ")";
}

void AttachFileSource(ArchiveReader& reader, const host::FileHandle& file) {
    // The source's context is a plain void pointer, so const is dropped here; ReadFromFile puts it
    // back before using the handle.
    AttachSource(reader, ByteSource{ReadFromFile, const_cast<host::FileHandle*>(&file)});
}

bool StartWalk(ArchiveWalk& walk, const host::FileHandle& file, std::string& failure) {
    AttachFileSource(walk.Reader, file);
    const Status status = StartArchiveTables(walk.Reader, walk.Tables);
    if (status.Failed()) failure = TableFailure(status);
    return !status.Failed();
}

bool NextEntry(ArchiveWalk& walk, std::string& failure) {
    // False means either the end or a failure, and only the text tells them apart, so an old
    // reason must not remain.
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

bool NextStep(ArchiveWalk& walk, TableStep& step, std::string& failure) {
    const Status status = NextTableStep(walk.Tables.Walk, walk.Reader, step);
    if (!status.Failed()) return true;
    failure = TableFailure(status);
    return false;
}

Name EntryPath(const ArchiveWalk& walk) {
    return OutputPath(walk.Tables.Walk.Directory, walk.Tables.Walk.Entry.EntryName);
}

ContentSink::ContentSink() : buffer_(new unsigned char[OutputBufferSize]) { Bytes = buffer_.get(); }

void ContentSink::Start(const FolderFileReader* compare, ContentAsked asked) {
    compare_ = compare;
    asked_ = asked;
    crc_ = 0;
    text_ = text::Utf8Scan{};
    same_ = true;
    readFailure_ = 0;
    // Allocated at the first comparison and kept for later entries; a sink that never compares
    // goes without it.
    if (compare != nullptr && !piece_) piece_.reset(new unsigned char[ComparePiece]);
    digest_ = Digest{};
    Used = Written = 0;
}

Status ContentSink::HandOver() {
    Take();
    // The last OutputHistorySize bytes move to the front, where the decoder can still refer back
    // to them. Setting Written to keep as well marks them as taken, or the next Take would digest
    // them twice. With OutputHistorySize + 100 bytes used, the tail moves down by 100; the ranges
    // may overlap, hence memmove.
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
    // Take only proves that the content matches the start of the file. Content of 100 bytes
    // against a file of 150 leaves same_ true, and the count turns the answer to false.
    decoded.Same = compare_ != nullptr && same_ &&
                   digest_.Count == static_cast<std::uint64_t>(compare_->Size());
    decoded.ReadFailure = readFailure_;
    decoded.Crc = crc_;
    decoded.Text = text_;
    return decoded;
}

void ContentSink::Take() {
    const std::string_view bytes(reinterpret_cast<const char*>(Bytes + Written), Used - Written);
    if (compare_ != nullptr && same_) {
        // The digest's count is the number of bytes taken so far, and so the offset in the file.
        // The comparison therefore has to run before AddToDigest raises it.
        std::uint64_t at = digest_.Count;
        // Content running past the file's end differs without a read.
        same_ = at + bytes.size() <= static_cast<std::uint64_t>(compare_->Size());
        for (std::size_t done = 0; same_ && done < bytes.size();) {
            // 150 KiB of new bytes are compared as 64, 64 and 22 KiB.
            const std::size_t count = std::min(ComparePiece, bytes.size() - done);
            std::size_t got = 0;
            readFailure_ = compare_->ReadAt(piece_.get(), count, at, got);
            // A failed or short read also ends the comparison for this entry, while digest, CRC
            // and text scan go on.
            same_ = readFailure_ == 0 && got == count &&
                    std::memcmp(piece_.get(), bytes.data() + done, got) == 0;
            done += count;
            at += count;
        }
    }
    AddToDigest(digest_, bytes);
    if (asked_.Crc) crc_ = Crc32(crc_, bytes);
    if (asked_.Text) text_ = text::JoinUtf8(text_, text::ScanUtf8(bytes));
    Written = Used;
}

std::string DataFailure(const Name& path, std::uint64_t start, const Status& status) {
    return "entry " + ShownDosText(path.View()) + ": its data at position " + Position(start) +
           " " +
           (status.Code == ShortRead
                ? "runs past the end of the archive"
                : std::string("cannot be read (") + CodeMeaning(status.Code) + ")") +
           " at position " + Position(status.Position);
}

bool DecodeEntry(ArchiveReader& reader, ContentSink& sink, const FileEntry& fields,
                 const Name& path, const FolderFileReader* compare, Decoded& decoded,
                 std::string& failure, ContentAsked asked) {
    sink.Start(compare, asked);
    const std::uint64_t start = DataPosition(fields);
    MoveArchive(reader, start);
    Status status;
    if (fields.FileId == EntryCompressed) {
        std::int64_t bytesRead = 0;
        status = DecodeCompressed(reader, sink, fields.CompressedSize, bytesRead);
    } else {
        status = CopyBlocks(reader, sink, fields.FileSize);
        // Takes what the copy left in the buffer, since Result covers only bytes that went through
        // Take.
        if (!status.Failed()) status = sink.Flush();
    }
    if (status.Failed()) {
        failure = DataFailure(path, start, status);
        return false;
    }
    decoded = sink.Result();
    // The sink doesn't know the archive position, so ReadEnd is filled in here, before anything
    // else moves the reader. On failure decoded stays untouched.
    decoded.ReadEnd = ArchivePosition(reader);
    return true;
}

}  // namespace kalderex::pack
