// Reading one file of the folder in pieces, as it is put into an archive or
// compared with an entry: memory never grows with the file. A text file
// named by --utf8 reads as its code page 437 form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/folder.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

// The largest file an entry can hold: FileSize is a signed Long.
inline constexpr std::int64_t LargestEntry = 0x7FFFFFFF;

// A text file of --utf8 as it was read once whole: its size as UTF-8 and as
// code page 437, and where in it the text of every segment of
// EncodeSegmentSize code page 437 bytes begins.
struct TextForm {
    std::int64_t SourceSize = 0;
    std::int64_t Size = 0;
    std::vector<std::uint64_t> SegmentStarts;
};

// One file of the folder, open for reading; closed when it goes or on Close.
// Its reads at a position may run on several threads at once.
class FolderFileReader {
public:
    FolderFileReader() = default;
    ~FolderFileReader() { Close(); }
    FolderFileReader(const FolderFileReader&) = delete;
    FolderFileReader& operator=(const FolderFileReader&) = delete;

    // Opens the file below the folder (as the scan found it: a link only to
    // a regular file inside the folder, or that file by its own path) and
    // takes its size. A file of 2^31 bytes or more fails before anything of
    // it is read, as does a text file that is no longer the size it was.
    bool Open(const host::Folder& folder, const FolderFile& file, std::string& failure);
    void Close();

    // Its bytes (a text file's as code page 437).
    std::int64_t Size() const { return size_; }
    std::uint64_t Segments() const;

    // Reads the segment of that number (EncodeSegmentSize bytes from its
    // number times that on, the last one shorter). A file that shrank or
    // grew since it was opened is not packed half: a short read, or a byte
    // behind the end once the last segment is read, fails.
    bool ReadSegment(std::uint64_t segment, std::string& bytes, std::string& failure) const;

    // Reads at a position, as host::ReadAt does (got short only at the end),
    // on one thread.
    int ReadAt(void* buffer, std::size_t count, std::uint64_t at, std::size_t& got) const;

    // The reason for a failed read of this file.
    std::string ReadFailure(int code) const;
    const std::string& Shown() const { return shown_; }

private:
    host::FileHandle handle_ = host::NoFile;
    std::int64_t size_ = 0;
    const TextForm* text_ = nullptr;
    std::string shown_;
    // A text file's segment last read by ReadAt.
    mutable std::string segment_;
    mutable std::uint64_t segmentNumber_ = ~std::uint64_t{0};
};

// Reads a file of --utf8 whole, piece by piece, as it will be read: its text
// form, or the fault (the file, its line and column, the character) in
// failure.
bool ReadTextForm(const host::Folder& folder, const FolderFile& file, TextForm& form,
                  std::string& failure);

// Reads every file of the scan that the patterns of --utf8 match as its
// text form, which the scan's files then point to (forms must outlive
// them). False with every file at fault in faults, one line each.
bool ReadTextForms(const host::Folder& folder, const PathPatterns& patterns, FolderScan& scan,
                   std::deque<TextForm>& forms, std::vector<std::string>& faults);

// "file changed while it was read: PATH".
std::string ChangedWhileRead(const std::string& shown);

}  // namespace kalderex::pack
