// The directory phase end to end: every name reported, only the safe ones
// made, nothing outside the working directory.
#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

// Gives each name an empty file list, so a run over the layout exercises directory creation alone.
ArchiveLayout WithDirectories(const std::vector<std::string>& names) {
    ArchiveLayout layout;
    for (const auto& name : names) layout.Directories.push_back({name, {}});
    return layout;
}

TEST(DirectoryPhase, ReportsEveryNameAndMakesOnlyTheSafeOnes) {
    // Besides plain names, the list has a repeat, a parent listed after its child, a name below a
    // regular file, an empty one, and ones that climb out, are rooted or carry a drive. Byte 0x81
    // is ü in code page 437, hence the UTF-8 bytes C3 BC in the expected tree.
    const std::vector<std::string> names = {
        ".",      "SOUND", "A\\B\\C",      "SOUND", "A\\B", "FILE\\SUB", "",
        "ENDS\\", "..\\X", "A\\..\\..\\X", "C:X",   "\\X",  "/X",        "G\x81T"};
    Extraction run;
    // FILE exists before the run, so FILE\SUB cannot be made; the run must still exit with 0 and
    // leave the file's content alone.
    Extract(run, BuildArchive(WithDirectories(names)), {},
            [](const std::string& work) { WriteFile(work + "/FILE", "a regular file"); });

    Transcript blocks;  // every directory's block, holding no file
    for (std::size_t k = 0; k < names.size(); ++k) blocks += DirectoryBlock(0);
    const Transcript expected = CompleteRun(names, blocks);
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, (Tree{{"A/", ""},
                              {"A/B/", ""},
                              {"A/B/C/", ""},
                              {"SOUND/", ""},
                              {"FILE", "a regular file"},
                              {"ENDS/", ""},
                              {"G\xC3\xBCT/", ""}}));
    // A climbing name such as ..\X would show up here, beside the archive.
    EXPECT_EQ(run.Outside, (Tree{{"TEST.ARC", ReadFile(run.Scratch / "TEST.ARC")}}));
}

TEST(DirectoryPhase, ArchiveEndingInTheNameTableKeepsWhatWasMade) {
    // The third name announces 5 bytes but only 2 follow, so reading it hits the end of the
    // archive. Each length is a literal of its own because "\x01A" would parse as one hex escape.
    std::string archive = BigEndianLong(3) + std::string(12, '\0') +
                          "\x01"
                          "A"
                          "\x03"
                          "B\\C"
                          "\x05"
                          "DE";
    Extraction run;
    Extract(run, archive);
    const Transcript expected = RunOpening() + HeaderValues(3) + DirectoryPhase({"A", "B\\C"});
    EXPECT_EQ(run.Result.Output, expected.Console + RuntimeError(100, "ReadByte"));
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Result.ExitStatus, 100);
    EXPECT_EQ(run.Tree, (Tree{{"A/", ""}, {"B/", ""}, {"B/C/", ""}}));
}

}  // namespace
}  // namespace kalderex
