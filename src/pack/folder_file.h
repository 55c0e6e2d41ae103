// Reading one file of the folder in pieces, as it is put into an archive or
// compared with an entry: memory never grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/folder.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

// The largest file an entry can hold: FileSize is a signed Long.
inline constexpr std::int64_t LargestEntry = 0x7FFFFFFF;

// One file of the folder, open for reading; closed when it goes or on Close.
class FolderFileReader {
public:
    FolderFileReader() = default;
    ~FolderFileReader() { Close(); }
    FolderFileReader(const FolderFileReader&) = delete;
    FolderFileReader& operator=(const FolderFileReader&) = delete;

    // Opens the file below the folder (as the scan found it: a link only to
    // a regular file inside the folder, or that file by its own path) and
    // takes its size. A file of 2^31 bytes or more fails before anything of
    // it is read.
    bool Open(const host::Folder& folder, const FolderFile& file, std::string& failure);
    void Close();

    std::int64_t Size() const { return size_; }
    bool AtEnd() const { return read_ == static_cast<std::uint64_t>(size_); }

    // Reads the next min(count, bytes left) bytes into bytes. A file that
    // shrank or grew while it was read is not packed half: a short read,
    // or a byte behind the end once the last piece is read, fails.
    bool ReadPiece(std::size_t count, std::string& bytes, std::string& failure);

    // Reads at a position, as host::ReadAt does (got short only at the end).
    int ReadAt(void* buffer, std::size_t count, std::uint64_t at, std::size_t& got) const;

    // The reason for a failed read of this file.
    std::string ReadFailure(int code) const;

private:
    host::FileHandle handle_ = host::NoFile;
    std::int64_t size_ = 0;
    std::uint64_t read_ = 0;
    std::string shown_;
};

}  // namespace kalderex::pack
