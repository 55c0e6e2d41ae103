// The data areas that files of the folder become, written into the new
// archive back to back: every file read in whole encoder segments, the
// segments of a window (a few a thread, of one file or of many) encoded
// together on the threads, their chunk streams written in order.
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
#include "pack/new_archive.h"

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
    std::uint64_t Offset = 0;  // where the data area starts in the archive
    std::uint64_t Size = 0;    // its bytes
    std::int32_t FileSize = 0;
    Digest Content;  // of the file's bytes
};

// Reads the jobs' files and writes their areas into the archive, in job
// order from end on, and moves end past them; placed gets each area once it
// is written. Memory stays bounded by the threads, whatever the size of a
// file. The archive may hold bytes behind end afterwards (a chunk stream
// that lost to the stored bytes), to be cut off. False at the first file
// that cannot be read, at an area that would end past 2^31 - 1 (failure
// names the file), at a failed write, or when placed returns false (placed
// sets failure).
bool WriteAreas(const host::Folder& folder, const std::vector<AreaJob>& jobs, unsigned threads,
                NewArchive& archive, std::uint64_t& end,
                const std::function<bool(std::size_t, const Area&)>& placed, std::string& failure);

}  // namespace kalderex::pack
