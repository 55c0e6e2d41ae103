#include "driver/run.h"

#include "archive/directory_tree.h"
#include "extract/extract_all.h"
#include "host/cp437.h"
#include "kalderex_version.h"

namespace kalderex {
namespace {

constexpr const char* Copyright =
    "Version " KALDEREX_VERSION " -- (c) 2026 the KALDEREX developers";

}  // namespace

bool CheckCommandLine(const std::vector<std::string>& parameters) { return parameters.size() == 1; }

int Run(RunObjects& run, const std::vector<std::string>& parameters) {
    Channels& report = run.Report;
    run.Source.Report = &report;
    run.Directories.Report = &report;
    run.Output.Report = &report;

    ConsoleLine(report, {"KALDEREX -- Starfleet Academy source file extractor"});
    ConsoleLine(report, {Copyright});
    ConsoleLine(report, {"early alpha - use at your own risk"});
    ConsoleLine(report, {});
    OpenLog(report);
    LogLine(report, {"Log file for KALDEREX"});
    LogLine(report, {Copyright});
    LogLine(report, {});

    const char* status = "complete";
    int exitStatus = ExitComplete;
    ReportText(report, {"\xFE Checking command line... "});
    if (!CheckCommandLine(parameters)) {
        status = "incorrect number of parameters";
        exitStatus = ExitUsage;
    } else {
        ReportLine(report, {"OK"});
        ReportLine(report, {"  brute-force extraction mode set"});
        // The path is host text; the report shows it in code page 437, cut
        // like every text of the tool at 255 bytes.
        Name shown(host::Cp437FromUtf8(parameters[0]));
        ReportText(report, {"\xFE Opening ", shown.View(), "... "});
        if (!OpenArchive(run.Source, parameters[0])) {
            status = "failed";
            exitStatus = ExitNoArchive;
        } else {
            ReportLine(report, {"successful"});
            ReportLine(report, {"\xFE Reading file header... "});
            ReadHeader(run.Source, run.Header);
            ReportLine(report, {});
            ReportLine(report, {"\xFE Building directory structure..."});
            BuildDirectoryTree(run.Source, run.Header, run.Directories);
            ReportLine(report, {});
            ReportLine(report, {"\xFE Extracting files..."});
            ExtractAll(run.Source, run.Header, run.Directories, run.Output);
            ReportLine(report, {});
            ReportText(report, {"\xFE Clearing up and closing files... "});
            ReleaseDirectoryList(run.Directories);
            CloseArchive(run.Source);
        }
    }
    ReportLine(report, {status});
    CloseLog(report);
    return exitStatus;
}

}  // namespace kalderex
