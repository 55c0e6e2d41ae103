// The tool's one run, from the banner to the exit status.
#pragma once

#include <string>
#include <vector>

#include "archive/archive.h"
#include "extract/output_file.h"
#include "format/directory_list.h"
#include "format/layout.h"
#include "report/channels.h"

namespace kalderex {

// Exit statuses of the three outcomes that write a status word.
inline constexpr int ExitComplete = 0;
inline constexpr int ExitUsage = 64;      // "incorrect number of parameters"
inline constexpr int ExitNoArchive = 66;  // "failed": the archive does not open

// The process-wide objects of one run, made once by the caller.
struct RunObjects {
    kalderex::Channels Channels;
    Archive Source;
    ArchiveHeader Header;
    DirectoryList Directories;
    OutputFile Output;
};

bool CheckCommandLine(const std::vector<std::string>& parameters);

// Runs the whole sequence on the channels, whose console the caller has
// prepared (PrepareConsole), and returns the exit status; an abort ends the
// process instead, through the channels' OnEnd. However the run ends, the
// objects release what they hold (the archive, the output file) when they
// go.
int Run(RunObjects& run, const std::vector<std::string>& parameters);

}  // namespace kalderex
