#include "pack/outcome.h"

#include <cstdlib>

#include "host/new_file.h"
#include "host/process.h"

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

void EndOutOfMemory() {
    host::RemoveNewFileNow();
    // Nothing that needs memory: the text as it is, straight to the stream.
    static const char message[] = "kalderex-pack: out of memory\n";
    (void)host::WriteAll(host::StandardError(), message, sizeof message - 1);
    std::_Exit(ExitNothing);
}

Report WrittenReport(const Listing& listing, const std::vector<std::string>& entryLines,
                     const std::vector<LeftOut>& left, const std::string& summary) {
    Report report;
    for (const std::string& line : entryLines) report.Lines += OutLine(listing, line);
    for (const LeftOut& file : left) report.Errors += ErrorLine(file.Why + ": " + file.Relative);
    report.Summary = OutLine(listing, summary);
    report.Status = left.empty() ? ExitWritten : ExitLeftOut;
    return report;
}

int Send(Listing& listing, const Report& report) {
    WriteOutText(listing, report.Lines);
    WriteErrorText(listing, report.Errors);
    WriteOutText(listing, report.Summary);
    return report.Status;
}

}  // namespace kalderex::pack
