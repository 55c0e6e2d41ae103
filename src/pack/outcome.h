// The end of a run of kalderex-pack: what it tells and the exit status.
#pragma once

#include <string>
#include <vector>

#include "pack/folder_scan.h"
#include "pack/listing.h"

namespace kalderex::pack {

inline constexpr int ExitWritten = 0;  // every file was taken
inline constexpr int ExitLeftOut = 1;  // written, some files left out
inline constexpr int ExitNothing = 2;  // nothing was written; also a usage mistake

// "kalderex-pack: REASON" on standard error; the exit status of a run that
// wrote nothing.
int Failed(Listing& listing, const std::string& reason);

// After the archive is in place: the entry lines, each file left out on
// standard error ("WHY: PATH"), the summary; 0, or 1 when a file was left out.
int Written(Listing& listing, const std::vector<std::string>& entryLines,
            const std::vector<LeftOut>& left, const std::string& summary);

}  // namespace kalderex::pack
