// The check of a new archive before it replaces NEW.ARC: read back from the
// file with the format code, as kalderex reads it, entry by entry against
// what was meant to go in. Neither side is held whole: the archive is
// walked and the entries meant are asked for one at a time, in step.
#pragma once

#include <functional>
#include <string>

#include "format/layout.h"
#include "format/name.h"
#include "host/files.h"
#include "pack/digest.h"
#include "pack/new_archive.h"

namespace kalderex::pack {

// One entry as the archive must hold it.
struct ExpectedEntry {
    Name Directory;  // the name its block takes from the name table
    FileEntry Fields;
    Digest Content;  // what a stored or compressed entry must decode to
};

// Sets entry to the next entry the archive must hold, in archive order, and
// returns true; false after the last one, and false with the reason in
// failure when it cannot be told (failure stays empty otherwise).
using ExpectedEntries = std::function<bool(ExpectedEntry& entry, std::string& failure)>;

// Reads the archive in file from its start: the same directories and
// entries, field for field, and every stored and compressed entry decoding
// to its content. False with the first difference in failure.
bool CheckArchive(host::FileHandle file, const ExpectedEntries& expected, std::string& failure);

// The end of every run that writes: the new archive synced, read back and
// checked, then renamed over NEW.ARC. False with the first failure; the
// temporary file is gone then as well.
bool CheckAndCommit(NewArchive& archive, const ExpectedEntries& expected, std::string& failure);

}  // namespace kalderex::pack
