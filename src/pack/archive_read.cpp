#include "pack/archive_read.h"

#include <cstring>

#include "extract/open_output.h"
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

std::string EntryPath(const ReadEntry& entry) {
    return std::string(OutputPath(Name(entry.Directory), entry.Fields.EntryName).View());
}

bool ReadTables(ArchiveReader& reader, std::vector<ReadEntry>& entries, std::string& failure) {
    entries.clear();
    MoveArchive(reader, 0);
    ArchiveHeader header;
    std::vector<std::string> names;
    Status status = ReadArchiveHeader(reader, header);
    for (std::int32_t i = 1; !status.Failed() && i <= header.DirectoryCount; ++i) {
        Name name;
        status = ReadName(reader, name);
        names.emplace_back(name.View());
    }
    for (std::int32_t k = 1; !status.Failed() && k <= header.DirectoryCount; ++k) {
        BlockHeader block;
        status = ReadBlockHeader(reader, block);
        for (std::int32_t j = 1; !status.Failed() && j <= block.FileCount; ++j) {
            ReadEntry entry;
            entry.Directory = names[static_cast<std::size_t>(k - 1)];
            status = ReadFileEntry(reader, entry.Fields);
            entry.FieldsAt = ArchivePosition(reader) - 16;
            if (!status.Failed()) entries.push_back(std::move(entry));
        }
    }
    if (status.Failed()) failure = TableFailure(status);
    return !status.Failed();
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

bool DecodeEntry(ArchiveReader& reader, ContentSink& sink, const ReadEntry& entry,
                 const FolderFileReader* compare, Decoded& decoded, std::string& failure) {
    sink.Start(compare);
    const std::uint64_t start = DataPosition(entry.Fields);
    MoveArchive(reader, start);
    Status status;
    if (entry.Fields.FileId == EntryCompressed) {
        std::int64_t bytesRead = 0;
        status = DecodeCompressed(reader, sink, entry.Fields.CompressedSize, bytesRead);
    } else {
        status = CopyBlocks(reader, sink, entry.Fields.FileSize);
        if (!status.Failed()) status = sink.Flush();
    }
    if (status.Failed()) {
        failure = "entry " + ShownDosText(EntryPath(entry)) + ": its data at position " +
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
