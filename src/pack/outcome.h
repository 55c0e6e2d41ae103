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

// "kalderex-pack: removed ...: PATH" on standard error for each temporary
// file of an earlier run that the new archive's creation removed.
void ReportLeftovers(Listing& listing, const std::vector<std::string>& removed);

// Ends the process at once on memory that cannot be had, from any thread:
// the temporary file removed, "kalderex-pack: out of memory" on standard
// error, exit status 2. The packer's new-handler: nothing unwinds, so no
// exception crosses the code and none can end the process by abort.
[[noreturn]] void EndOutOfMemory();

// What a run that writes says once the archive is in place: the entry
// lines and the summary for standard output, each file left out ("WHY:
// PATH") for standard error, and the status, 0, or 1 when a file was left
// out. Made before the archive replaces NEW.ARC, so that nothing after that
// needs memory: a run that runs out of memory ends with 2, and so only
// while NEW.ARC is as it was.
struct Report {
    std::string Lines;    // the entry lines, for standard output
    std::string Errors;   // the files left out, for standard error
    std::string Summary;  // for standard output
    int Status = ExitWritten;
};

Report WrittenReport(const Listing& listing, const std::vector<std::string>& entryLines,
                     const std::vector<LeftOut>& left, const std::string& summary);

// Writes the report out, in that order; returns its status.
int Send(Listing& listing, const Report& report);

}  // namespace kalderex::pack
