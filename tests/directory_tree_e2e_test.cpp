// The directory phase end to end: every name reported, only the safe ones
// made, nothing outside the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

const std::string Start = RunStart();

ArchiveLayout WithDirectories(const std::vector<std::string>& names) {
    ArchiveLayout layout;
    for (const auto& name : names) layout.Directories.push_back({name, {}});
    return layout;
}

std::string CreationLines(const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"", "\xFE Building directory structure..."};
    for (const auto& name : names) lines.push_back("Creating directory " + name);
    return Lines(lines);
}

TEST(DirectoryPhase, ReportsEveryNameAndMakesOnlyTheSafeOnes) {
    const std::vector<std::string> names = {
        ".",      "SOUND", "A\\B\\C",      "SOUND", "A\\B", "FILE\\SUB", "",
        "ENDS\\", "..\\X", "A\\..\\..\\X", "C:X",   "\\X",  "/X",        "G\x81T"};
    Extraction run;
    Extract(run, BuildArchive(WithDirectories(names)), {},
            [](const std::string& work) { WriteFile(work + "/FILE", "a regular file"); });

    std::string counted = Lines({"  Number of directory entries: " + std::to_string(names.size())});
    std::string directories = CreationLines(names);
    EXPECT_EQ(run.Result.Output, ConsoleBanner() + Start + counted + directories +
                                     Lines({"", "\xFE Extracting files...", "",
                                            "\xFE Clearing up and closing files... complete"}));
    std::string logStart = LogHeading() + Start + counted +
                           Lines({"  HeaderInfo1: 0", "  HeaderInfo2: 0", "  HeaderInfo3: 0"}) +
                           directories + Lines({"", "\xFE Extracting files..."});
    EXPECT_EQ(run.Log.substr(0, logStart.size()), logStart);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, (Tree{{"A/", ""},
                              {"A/B/", ""},
                              {"A/B/C/", ""},
                              {"SOUND/", ""},
                              {"FILE", "a regular file"},
                              {"ENDS/", ""},
                              {"G\xC3\xBCT/", ""}}));
    EXPECT_EQ(run.Outside, (Tree{{"TEST.ARC", ReadFile(run.Scratch / "TEST.ARC")}}));
}

TEST(DirectoryPhase, NoCountNoNames) {
    for (std::int32_t count : {0, -1}) {
        ArchiveLayout layout = WithDirectories({"NEVER"});
        layout.DirectoryCount = count;
        Extraction run;
        Extract(run, BuildArchive(layout));
        EXPECT_EQ(run.Result.Output.find("Creating directory"), std::string::npos);
        EXPECT_EQ(run.Result.ExitStatus, 0);
        EXPECT_TRUE(run.Tree.empty());
    }
}

TEST(DirectoryPhase, ArchiveEndingInTheNameTableKeepsWhatWasMade) {
    std::string archive = BigEndianLong(3) + std::string(12, '\0') +
                          "\x01"
                          "A"
                          "\x03"
                          "B\\C"
                          "\x05"
                          "DE";
    Extraction run;
    Extract(run, archive);
    EXPECT_EQ(run.Result.Output,
              ConsoleBanner() + Start + Lines({"  Number of directory entries: 3"}) +
                  CreationLines({"A", "B\\C"}) + "Runtime error 100 at ReadByte.\r\n");
    EXPECT_EQ(run.Result.ExitStatus, 100);
    EXPECT_EQ(run.Tree, (Tree{{"A/", ""}, {"B/", ""}, {"B/C/", ""}}));
    EXPECT_EQ(run.Log, LogHeading() + Start +
                           Lines({"  Number of directory entries: 3", "  HeaderInfo1: 0",
                                  "  HeaderInfo2: 0", "  HeaderInfo3: 0"}) +
                           CreationLines({"A", "B\\C"}));
}

}  // namespace
}  // namespace kalderex
