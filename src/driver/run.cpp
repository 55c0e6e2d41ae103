#include "driver/run.h"

#include <array>
#include <cstddef>

#include "archive/directory_tree.h"
#include "extract/extract_all.h"
#include "host/files.h"
#include "kalderex_version.h"
#include "report/abort.h"
#include "text/cp437.h"

namespace kalderex {
namespace {

constexpr const char* Copyright =
    "Version " KALDEREX_VERSION " -- (c) 2026 the KALDEREX developers";

}  // namespace

bool CheckCommandLine(const std::vector<std::string>& parameters) { return parameters.size() == 1; }

int Run(RunObjects& run, const std::vector<std::string>& parameters) {
    Channels& channels = run.Channels;
    // The output file registers its abort cleanup here; everything else gets
    // the channels as a parameter.
    run.Output.AbortTo = &channels;

    ConsoleLine(channels, {"KALDEREX -- Starfleet Academy source file extractor"});
    ConsoleLine(channels, {Copyright});
    ConsoleLine(channels, {"early alpha - use at your own risk"});
    ConsoleLine(channels, {});
    // An existing log that is the archive itself ("kalderex KALDEREX.LOG")
    // must not be emptied before the archive is read, nor one that is the
    // file standard output writes ("kalderex A.ARC > KALDEREX.LOG"), which
    // would mix the transcript into the log.
    std::array<host::FileIdentity, 2> runFiles;
    std::size_t runFileCount = 0;
    if (parameters.size() == 1 && host::IdentifyPath(parameters[0], runFiles[runFileCount]))
        ++runFileCount;
    if (host::IdentifyRegularFile(channels.Console.File, runFiles[runFileCount])) ++runFileCount;
    OpenLog(channels, std::span(runFiles.data(), runFileCount));
    LogLine(channels, {"Log file for KALDEREX"});
    LogLine(channels, {Copyright});
    LogLine(channels, {});

    const char* status = "complete";
    int exitStatus = ExitComplete;
    ReportText(channels, {"\xFE Checking command line... "});
    if (!CheckCommandLine(parameters)) {
        status = "incorrect number of parameters";
        exitStatus = ExitUsage;
    } else {
        ReportLine(channels, {"OK"});
        ReportLine(channels, {"  brute-force extraction mode set"});
        // The path is host text; the report shows it in code page 437, cut
        // like every text of the tool at 255 bytes.
        Name shown(text::Cp437FromUtf8(parameters[0]));
        ReportText(channels, {"\xFE Opening ", OutsideText(shown.View()), "... "});
        // The log the run has just made is no archive: reading it would feed
        // the run on its own output ("kalderex KALDEREX.LOG" with no log).
        host::FileIdentity log;
        if (int code = host::Identify(channels.Log.File, log)) AbortRun(channels, code, "OpenLog");
        if (!OpenArchive(run.Source, parameters[0], std::span(&log, 1))) {
            status = "failed";
            exitStatus = ExitNoArchive;
        } else {
            ReportLine(channels, {"successful"});
            ReportLine(channels, {"\xFE Reading file header... "});
            ReadHeader(channels, run.Source, run.Header);
            ReportLine(channels, {});
            ReportLine(channels, {"\xFE Building directory structure..."});
            BuildDirectoryTree(channels, run.Source, run.Header, run.Directories);
            ReportLine(channels, {});
            ReportLine(channels, {"\xFE Extracting files..."});
            ExtractAll(channels, run.Source, run.Header, run.Directories, run.Output);
            ReportLine(channels, {});
            ReportText(channels, {"\xFE Clearing up and closing files... "});
            ReleaseDirectoryList(run.Directories);
            CloseArchive(channels, run.Source);
        }
    }
    ReportLine(channels, {status});
    CloseLog(channels);
    return exitStatus;
}

}  // namespace kalderex
