/*
 * Words how a run ends and picks its exit status. Failed and ReportTextFaults write their reasons
 * and return ExitNothing for the caller to pass on. A run that writes fills a Tally, has
 * WrittenReport turn it into finished text, and gives that to Send at the end. EndOutOfMemory goes
 * round all of this and ends the process itself.
 */
#include "pack/outcome.h"

#include <cstdlib>

#include "host/new_file.h"
#include "host/process.h"
#include "report/piece.h"

namespace kalderex::pack {

int Failed(Listing& listing, const std::string& reason) {
    WriteErrorLine(listing, "kalderex-pack: " + reason);
    return ExitNothing;
}

void ReportLeftovers(Listing& listing, const std::vector<std::string>& removed) {
    for (const std::string& path : removed)
        WriteErrorLine(listing,
                       "kalderex-pack: removed a temporary file an earlier run left: " + path);
}

void ReportLeftOut(Listing& listing, const std::vector<LeftOut>& left) {
    // The lines are gathered and sent in one write; an empty list still erases the progress line.
    std::string lines;
    for (const LeftOut& file : left)
        lines += ErrorLine(file.Why + ": " + ShownRelative(file.Relative));
    WriteErrorText(listing, lines);
}

int ReportTextFaults(Listing& listing, const std::vector<std::string>& faults) {
    std::string lines;
    for (const std::string& fault : faults) lines += ErrorLine("kalderex-pack: " + fault);
    WriteErrorText(listing, lines);
    return ExitNothing;
}

void EndOutOfMemory() {
    // _Exit runs no destructors, so the temporary file has to be removed by hand, and before the
    // message, which might not get out.
    host::RemoveNewFileNow();
    // Nothing that needs memory: the text as it is, straight to the stream.
    static const char message[] = "kalderex-pack: out of memory\n";
    (void)host::WriteAll(host::StandardError(), message, sizeof message - 1);
    std::_Exit(ExitNothing);
}

std::string SummaryLine(const Tally& tally) {
    std::string line = tally.DryRun ? "dry run, nothing written: " : "";
    // Both forms end in a space because the verb follows directly: "1 entry replaced".
    line += Count(tally.Written, "entry ", "entries ");
    line += tally.Fresh ? "written" : "replaced";
    const auto number = [](std::uint64_t n) { return FormatInteger(static_cast<std::int64_t>(n)); };
    if (tally.Added > 0) line += ", " + number(tally.Added) + " added";
    if (tally.Removed > 0) line += ", " + number(tally.Removed) + " removed";
    line += ", " + number(tally.Kept) + " kept";
    if (tally.KeptWithoutFile > 0)
        line += " (" + number(tally.KeptWithoutFile) + " with no file in the folder)";
    line += ", " + Count(tally.LeftOut, "file", "files") + " left out";
    // With 3 excluded, the text is "3 excluded by default" if all 3 were, "3 excluded (1 by
    // default)" if one was, and plain "3 excluded" if none.
    if (tally.Excluded > 0) {
        line += ", " + number(tally.Excluded) + " excluded";
        if (tally.ExcludedByDefault == tally.Excluded) {
            line += " by default";
        } else if (tally.ExcludedByDefault > 0) {
            line += " (" + number(tally.ExcludedByDefault) + " by default)";
        }
    }
    if (tally.Unread > 0)
        line += ", " + Count(tally.Unread, "byte", "bytes") + " of the original unread";
    return line;
}

Report WrittenReport(const Listing& listing, const Tally& tally) {
    Report report;
    report.Summary = OutLine(listing, SummaryLine(tally));
    // Excluded files leave the status at 0; only files left out raise it to 1.
    report.Status = tally.LeftOut == 0 ? ExitWritten : ExitLeftOut;
    return report;
}

int Send(Listing& listing, const Report& report) {
    // The summary already went through OutLine, so it must not be converted again by WriteOutLine.
    WriteOutText(listing, report.Summary);
    return report.Status;
}

}  // namespace kalderex::pack
