// Reading one file of the folder whole, as it is put into an archive.
#pragma once

#include <cstdint>
#include <string>

#include "host/folder.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

// The largest file an entry can hold: FileSize is a signed Long.
inline constexpr std::int64_t LargestEntry = 0x7FFFFFFF;

struct FileContent {
    std::string Bytes;
    std::string Failure;  // empty when the file was read
};

// Opens the file below the folder (as the scan found it: a link only to a
// regular file inside the folder) and reads it whole. A file of 2^31 bytes
// or more fails before anything of it is read.
FileContent ReadFolderFile(const host::Folder& folder, const FolderFile& file);

}  // namespace kalderex::pack
