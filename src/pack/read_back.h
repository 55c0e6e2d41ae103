// The check of a new archive before it replaces NEW.ARC: read back from the
// file with the format code, as kalderex reads it. Its tables, record by
// record, against the records meant to go in; every data area written anew
// piece by piece, each decoded on one of the workers and its digest
// compared; and the bytes copied from the original against the digests its
// bytes had when they were judged. Neither side is held whole: the tables
// are walked in step with their source, the pieces checked a few at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.h"
#include "pack/archive_tables.h"
#include "pack/digest.h"
#include "pack/new_archive.h"
#include "pack/progress.h"
#include "pack/workers.h"

namespace kalderex::pack {

// The bytes copied from the original into the new archive: Length bytes at
// At, in pieces of CopiedPiece bytes (the last shorter), each with the
// digest it had in the original.
inline constexpr std::uint64_t CopiedPiece = std::uint64_t{1} << 20;
struct CopiedRegion {
    std::uint64_t At = 0;
    std::uint64_t Length = 0;
    std::vector<Digest> Pieces;
};

// Reads the archive in file from its start: the records the source gives,
// field for field, the checks of every entry written anew (which must lie
// where its fields say), and the copied region. False with the first
// difference in failure.
bool CheckArchive(host::FileHandle file, const TableSource& source, const CopiedRegion& copied,
                  Workers& workers, Progress& progress, std::string& failure);

// The end of every run that writes: the new archive synced, read back and
// checked, then renamed over NEW.ARC. False with the first failure; the
// temporary file is gone then as well.
bool CheckAndCommit(NewArchive& archive, const TableSource& source, const CopiedRegion& copied,
                    Workers& workers, Progress& progress, std::string& failure);

}  // namespace kalderex::pack
