/*
 * Reads one file of the folder by position, in segments of EncodeSegmentSize bytes, with the same
 * calls for plain files and for text converted to code page 437. ReadTextForms must run first for
 * text: it goes through each matching file once and records both sizes and where each segment's
 * text begins. A reader opened on such a file then converts any segment by itself, without reading
 * what comes before it. Every read is held against the size taken at the start, so a file that
 * shrinks or grows meanwhile fails instead of giving mixed contents.
 */
#include "pack/folder_file.h"

#include <cstring>

#include "format/encode.h"
#include "host/error_codes.h"
#include "pack/failure.h"
#include "pack/listing.h"
#include "text/cp437_text.h"

namespace kalderex::pack {
namespace {

// The bytes [at, at + count) of the open file, all of them; false with the
// code (ShortRead when the file ends before).
int ReadExactly(host::FileHandle handle, std::string& bytes, std::uint64_t at, std::size_t count) {
    bytes.resize(count);
    std::size_t got = 0;
    if (int code = host::ReadAt(handle, bytes.data(), count, at, got)) return code;
    return got == count ? 0 : ShortRead;
}

// Whether the file holds a byte at the position.
bool HasByteAt(host::FileHandle handle, std::uint64_t at, int& code) {
    // A failed read leaves got at 0 and its error in code, so the caller sees the error and not a
    // file that grew.
    char more = 0;
    std::size_t got = 0;
    code = host::ReadAt(handle, &more, 1, at, got);
    return got != 0;
}

}  // namespace

std::string ChangedWhileRead(const std::string& shown) {
    return "file changed while it was read: " + shown;
}

bool FolderFileReader::Open(const host::Folder& folder, const FolderFile& file,
                            std::string& failure) {
    // A reader may be opened again: the handle, text form and cached segment of the file before go
    // first.
    Close();
    shown_ = ShownRelative(file.Relative);
    // A link that leads back into the folder from outside it: the file it
    // leads to, by its own path below the folder.
    const std::string& opened = file.Source.empty() ? file.Relative : file.Source;
    if (int code = host::OpenInFolder(folder, opened, file.ThroughLink, handle_)) {
        // Close and the destructor test for NoFile, so after a failed open there is nothing for
        // them to close. The failures further down leave the handle open until one of them runs.
        handle_ = host::NoFile;
        failure = HostFailure("cannot open", shown_, code);
        return false;
    }
    if (int code = host::FileSize(handle_, size_)) {
        failure = ReadFailure(code);
        return false;
    }
    if (size_ > LargestEntry) {
        failure = "file of 2^31 bytes or more, too large for an entry: " + shown_;
        return false;
    }
    text_ = file.Text;
    if (text_ != nullptr) {
        // Here size_ still counts the bytes on disk, so it is compared with SourceSize; from then
        // on it counts code page 437 bytes, which Segments and ReadSegment work with.
        if (size_ != text_->SourceSize) {
            failure = ChangedWhileRead(shown_);
            return false;
        }
        size_ = text_->Size;
    }
    return true;
}

void FolderFileReader::Close() {
    if (handle_ != host::NoFile) (void)host::Close(handle_);
    handle_ = host::NoFile;
    size_ = 0;
    text_ = nullptr;
    // No segment has this number, so the next ReadAt must load its own.
    segmentNumber_ = ~std::uint64_t{0};
    std::string().swap(segment_);
}

std::uint64_t FolderFileReader::Segments() const {
    // Rounded up: one byte more than EncodeSegmentSize makes two segments, and an empty file has
    // none.
    return (static_cast<std::uint64_t>(size_) + EncodeSegmentSize - 1) / EncodeSegmentSize;
}

bool FolderFileReader::ReadSegment(std::uint64_t segment, std::string& bytes,
                                   std::string& failure) const {
    const std::uint64_t at = segment * EncodeSegmentSize;
    // The segment must be below Segments(); past the end this unsigned subtraction would wrap
    // round and ask for a full segment.
    const std::uint64_t left = static_cast<std::uint64_t>(size_) - at;
    const std::size_t count =
        static_cast<std::size_t>(left < EncodeSegmentSize ? left : EncodeSegmentSize);
    const bool last = segment + 1 >= Segments();
    int code = 0;
    if (text_ == nullptr) {
        code = ReadExactly(handle_, bytes, at, count);
        if (code == 0 && last && HasByteAt(handle_, at + count, code)) code = ShortRead;
    } else {
        // The text of the segment, as code page 437: exactly its bytes.
        const std::uint64_t from = text_->SegmentStarts[static_cast<std::size_t>(segment)];
        const std::uint64_t to = last ? static_cast<std::uint64_t>(text_->SourceSize)
                                      : text_->SegmentStarts[static_cast<std::size_t>(segment + 1)];
        std::string source;
        code = ReadExactly(handle_, source, from, static_cast<std::size_t>(to - from));
        if (code == 0 && last && HasByteAt(handle_, to, code)) code = ShortRead;
        if (code == 0) {
            // A fresh converter for each segment keeps threads apart, and works because
            // SegmentStarts lie where characters begin. The text converted whole once before, so a
            // failure or another length here counts as a changed file.
            text::Cp437Text converter(segment == 0);
            bytes.clear();
            bytes.reserve(count);
            if (!converter.Convert(source, bytes) || !converter.Finish() || bytes.size() != count)
                code = ShortRead;
        }
    }
    if (code == ShortRead) {
        failure = ChangedWhileRead(shown_);
        return false;
    }
    if (code != 0) {
        failure = ReadFailure(code);
        return false;
    }
    return true;
}

int FolderFileReader::ReadAt(void* buffer, std::size_t count, std::uint64_t at,
                             std::size_t& got) const {
    if (text_ == nullptr) return host::ReadAt(handle_, buffer, count, at, got);
    got = 0;
    auto* to = static_cast<char*>(buffer);
    while (got < count && at < static_cast<std::uint64_t>(size_)) {
        const std::uint64_t segment = at / EncodeSegmentSize;
        if (segment != segmentNumber_) {
            std::string failure;
            // Marked as empty before the read, since a failed ReadSegment may leave segment_
            // partly overwritten.
            segmentNumber_ = ~std::uint64_t{0};
            if (!ReadSegment(segment, segment_, failure)) return ShortRead;
            segmentNumber_ = segment;
        }
        const std::size_t offset = static_cast<std::size_t>(at - segment * EncodeSegmentSize);
        // A read may cross segments: 30 bytes from 10 before a segment's end take 10 here, then 20
        // from the next one.
        std::size_t take = segment_.size() - offset;
        if (take > count - got) take = count - got;
        std::memcpy(to + got, segment_.data() + offset, take);
        got += take;
        at += take;
    }
    return 0;
}

std::string FolderFileReader::ReadFailure(int code) const {
    return HostFailure("cannot read", shown_, code);
}

bool ReadTextForm(const host::Folder& folder, const FolderFile& file, TextForm& form,
                  std::string& failure) {
    FolderFile raw = file;
    // Without the text form the reader gives the UTF-8 bytes as they are, and their size.
    raw.Text = nullptr;
    FolderFileReader reader;
    if (!reader.Open(folder, raw, failure)) return false;
    form = TextForm{};
    form.SourceSize = reader.Size();
    // One converter for the whole file, so that a character split between two pieces is carried
    // over.
    text::Cp437Text converter;
    std::string source;
    std::string converted;
    // Counted as full at first, so that the first byte records the start of segment 0.
    std::uint64_t segmentFill = EncodeSegmentSize;  // bytes of the current segment
    for (std::uint64_t segment = 0; segment < reader.Segments(); ++segment) {
        if (!reader.ReadSegment(segment, source, failure)) return false;
        // Character by character where a segment of code page 437 bytes
        // fills, to know the text's position there.
        std::size_t at = 0;
        while (at < source.size()) {
            if (segmentFill == EncodeSegmentSize) {
                // The next character begins the segment: here, or where the
                // sequence that the converter holds the start of began.
                form.SegmentStarts.push_back(segment * EncodeSegmentSize + at -
                                             converter.Pending());
                segmentFill = 0;
            }
            // As much text as the segment takes at the least (a character
            // is at most four bytes), or the rest of the piece.
            std::size_t take = static_cast<std::size_t>(EncodeSegmentSize - segmentFill);
            if (take > source.size() - at) take = source.size() - at;
            converted.clear();
            if (!converter.Convert(std::string_view(source).substr(at, take), converted)) {
                failure = reader.Shown() + ": " + text::DescribeFault(converter.Fault());
                return false;
            }
            segmentFill += converted.size();
            form.Size += static_cast<std::int64_t>(converted.size());
            at += take;
        }
    }
    // Catches a text that ends in the middle of a character.
    if (!converter.Finish()) {
        failure = reader.Shown() + ": " + text::DescribeFault(converter.Fault());
        return false;
    }
    return true;
}

}  // namespace kalderex::pack

namespace kalderex::pack {

bool ReadTextForms(const host::Folder& folder, const PathPatterns& patterns, FolderScan& scan,
                   std::deque<TextForm>& forms, std::vector<std::string>& faults) {
    if (patterns.Empty()) return true;
    for (FolderFile& file : scan.Files) {
        if (!patterns.Matches(file.Relative)) continue;
        TextForm form;
        std::string failure;
        if (!ReadTextForm(folder, file, form, failure)) {
            // The walk goes on, so that one run names every file at fault.
            faults.push_back(failure);
            continue;
        }
        forms.push_back(std::move(form));
        // A deque leaves its elements in place as it grows at the end, so the pointers given to
        // earlier files stay valid.
        file.Text = &forms.back();
    }
    return faults.empty();
}

}  // namespace kalderex::pack
