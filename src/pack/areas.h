// The data areas that files of the folder become: read in batches, the
// files of a batch encoded together on the threads, handed on in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/layout.h"
#include "host/folder.h"
#include "pack/digest.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

enum class AreaKind {
    Stored,      // the file's bytes
    Compressed,  // a chunk stream
    Smaller,     // a chunk stream when it is smaller than the file, else stored
};

struct AreaJob {
    const FolderFile* File = nullptr;
    AreaKind Kind = AreaKind::Smaller;
};

struct Area {
    std::int32_t FileId = EntryStored;
    std::string Bytes;  // the data area
    std::int32_t FileSize = 0;
    Digest Content;  // of the file's bytes
};

// Reads the jobs' files and makes their areas, handing each to take in job
// order. A batch holds about threads MiB of input (a larger file is a batch
// of its own), so memory stays bounded by the threads and the largest file.
// False at the first file that cannot be read (failure names it) or when
// take returns false (take sets failure).
bool MakeAreas(const host::Folder& folder, const std::vector<AreaJob>& jobs, unsigned threads,
               const std::function<bool(std::size_t, Area&)>& take, std::string& failure);

}  // namespace kalderex::pack
