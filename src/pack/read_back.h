// The check of a new archive before it replaces NEW.ARC: read back from the
// file with the format code, as kalderex reads it, entry by entry against
// what was meant to go in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "pack/digest.h"
#include "pack/new_archive.h"

namespace kalderex::pack {

// One entry as the archive must hold it, in archive order.
struct ExpectedEntry {
    std::string Directory;  // DOS text
    std::string Name;
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    Digest Content;  // what a stored or compressed entry must decode to
};

// Reads the archive in file from its start: the same directories and
// entries, field for field, and every stored and compressed entry decoding
// to its content. False with the first difference in failure.
bool CheckArchive(host::FileHandle file, const std::vector<ExpectedEntry>& expected,
                  std::string& failure);

// The end of every run that writes: the new archive synced, read back and
// checked, then renamed over NEW.ARC. False with the first failure; the
// temporary file is gone then as well.
bool CheckAndCommit(NewArchive& archive, const std::vector<ExpectedEntry>& expected,
                    std::string& failure);

}  // namespace kalderex::pack
