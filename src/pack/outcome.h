// The end of a run of kalderex-pack: what it tells and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/command_line.h"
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

// "WHY: PATH" on standard error for each file left out.
void ReportLeftOut(Listing& listing, const std::vector<LeftOut>& left);

// "kalderex-pack: FAULT" on standard error for each text of --utf8 at
// fault; the exit status of a run that writes nothing.
int ReportTextFaults(Listing& listing, const std::vector<std::string>& faults);

// Ends the process at once on memory that cannot be had, from any thread:
// the temporary file removed, "kalderex-pack: out of memory" on standard
// error, exit status 2. The packer's new-handler: nothing unwinds, so no
// exception crosses the code and none can end the process by abort.
[[noreturn]] void EndOutOfMemory();

// What a run that writes counts, for its summary line.
struct Tally {
    bool Fresh = false;
    bool DryRun = false;
    std::uint64_t Written = 0;  // entries replaced (fresh: written)
    std::uint64_t Added = 0;
    std::uint64_t Removed = 0;
    std::uint64_t Kept = 0;
    std::uint64_t KeptWithoutFile = 0;  // of those kept, stored or compressed ones with no file
    std::uint64_t LeftOut = 0;
    std::uint64_t Excluded = 0;           // by --exclude and by default
    std::uint64_t ExcludedByDefault = 0;  // of those
    std::uint64_t Unread = 0;             // bytes of the original that no entry reads
};

// "1 entry replaced, 2 added, 1 removed, 4 kept (1 with no file in the
// folder), 0 files left out, 3 excluded (3 by default), 1600 bytes of the
// original unread": the added, removed, without-file, excluded and unread
// parts only when there are any. A dry run begins "dry run, nothing
// written: ".
std::string SummaryLine(const Tally& tally);

// What a run that writes says once the archive is in place: the summary
// for standard output and the status, 0, or 1 when a file was left out.
// Made before the archive replaces NEW.ARC, so that nothing after that
// needs memory: a run that runs out of memory ends with 2, and so only
// while NEW.ARC is as it was.
struct Report {
    std::string Summary;
    int Status = ExitWritten;
};

Report WrittenReport(const Listing& listing, const Tally& tally);

// Writes the report out; returns its status.
int Send(Listing& listing, const Report& report);

}  // namespace kalderex::pack
