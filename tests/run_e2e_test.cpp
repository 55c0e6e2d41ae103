// The whole run, end to end: the built tool in a fresh directory, its
// console and log compared as bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

const std::string Opening =
    Lines({"\xFE Checking command line... OK", "  brute-force extraction mode set"});

// The lines of a run on an archive with no directories, from "■ Opening".
std::string EmptyRunLines(std::int32_t count, bool log) {
    std::vector<std::string> lines = {"\xFE Opening ../TEST.ARC... successful",
                                      "\xFE Reading file header... ",
                                      "  Number of directory entries: " + std::to_string(count)};
    if (log) {
        lines.insert(lines.end(), {"  HeaderInfo1: 7", "  HeaderInfo2: -1", "  HeaderInfo3: 0"});
    }
    lines.insert(lines.end(),
                 {"", "\xFE Building directory structure...", "", "\xFE Extracting files...", "",
                  "\xFE Clearing up and closing files... complete"});
    return Lines(lines);
}

TEST(Run, WrongNumberOfParameters) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"A.ARC", "B"}, {"A", "\tB"}}) {
        TempDir dir;
        RunResult run = RunKalderex(dir.Path(), arguments);
        std::string line = "\xFE Checking command line... incorrect number of parameters\r\n";
        EXPECT_EQ(run.Output, ConsoleBanner() + line);
        EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), LogHeading() + line);
        EXPECT_EQ(run.ExitStatus, 64);
        EXPECT_EQ(run.Errors, "");
    }
}

TEST(Run, ArchivesThatDoNotOpen) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0666), 0);
    ::mkdir((dir / "DIR").c_str(), 0777);
    // A missing file, a directory, a FIFO with no writer (must not hang), an
    // empty parameter, a device, and what a user of tar tries first: the tool
    // has no options, so these name archives too.
    for (std::string parameter :
         {"MISSING.ARC", "DIR", "FIFO", "", "/dev/zero", "--help", "--version", "-h"}) {
        RunResult run = RunKalderex(dir.Path(), {parameter}, {.TimeoutSeconds = 10});
        std::string lines = Opening + "\xFE Opening " + parameter + "... failed\r\n";
        EXPECT_FALSE(run.TimedOut) << parameter;
        EXPECT_EQ(run.Output, ConsoleBanner() + lines) << parameter;
        EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), LogHeading() + lines) << parameter;
        EXPECT_EQ(run.ExitStatus, 66) << parameter;
    }
}

TEST(Run, ParameterIsReportedInCodePage437) {
    TempDir dir;
    RunResult run =
        RunKalderex(dir.Path(), {"Spiele/\xC3\xA4\xE2\x94\x80\xF0\x9F\x98\x80\xFF.arc"});
    EXPECT_EQ(run.Output,
              ConsoleBanner() + Opening + "\xFE Opening Spiele/\x84\xC4??.arc... failed\r\n");
}

TEST(Run, EmptyArchiveCompletes) {
    ArchiveLayout layout;
    layout.HeaderInfo[0] = 7;
    layout.HeaderInfo[1] = -1;
    Extraction run;
    Extract(run, BuildArchive(layout) + "trailing bytes change nothing");
    EXPECT_EQ(run.Result.Output, ConsoleBanner() + Opening + EmptyRunLines(0, false));
    EXPECT_EQ(run.Log, LogHeading() + Opening + EmptyRunLines(0, true));
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_TRUE(run.Tree.empty());
}

TEST(Run, NegativeDirectoryCountReadsNothing) {
    ArchiveLayout layout;
    layout.DirectoryCount = -2147483647 - 1;
    layout.HeaderInfo[0] = 7;
    layout.HeaderInfo[1] = -1;
    Extraction run;
    Extract(run, BuildArchive(layout));
    EXPECT_EQ(run.Result.Output, ConsoleBanner() + Opening + EmptyRunLines(-2147483647 - 1, false));
    EXPECT_EQ(run.Log, LogHeading() + Opening + EmptyRunLines(-2147483647 - 1, true));
    EXPECT_EQ(run.Result.ExitStatus, 0);
}

TEST(Run, ArchiveShorterThanItsHeaderAborts) {
    for (std::size_t size : {0u, 15u}) {
        Extraction run;
        Extract(run, std::string(size, '\0'));
        std::string lines = Opening + Lines({"\xFE Opening ../TEST.ARC... successful",
                                             "\xFE Reading file header... "});
        EXPECT_EQ(run.Result.Output,
                  ConsoleBanner() + lines + "Runtime error 100 at ReadByte.\r\n");
        EXPECT_EQ(run.Log, LogHeading() + lines);
        EXPECT_EQ(run.Result.ExitStatus, 100);
    }
}

TEST(Run, LogThatCannotBeCreatedAbortsAfterTheBanner) {
    TempDir dir;
    ::mkdir((dir / "KALDEREX.LOG").c_str(), 0777);
    RunResult run = RunKalderex(dir.Path(), {"A.ARC"});
    EXPECT_EQ(run.Output, ConsoleBanner() + "Runtime error 005 at OpenLog.\r\n");
    EXPECT_EQ(run.ExitStatus, 5);
}

// Permission cases need a user that permissions stop: CI runs as root, so
// these run the tool as "nobody" through setpriv.
std::vector<std::string> AsNobody() {
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

bool CanRunAsNobody() {
    if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    RunResult probe = RunKalderex(dir.Path(), {}, {.Prefix = AsNobody()});
    return probe.ExitStatus == 64 && ::geteuid() == 0;
}

TEST(Run, ReadOnlyArchiveOpens) {
    if (!CanRunAsNobody()) GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
    Extraction run;
    WriteFile(run.Scratch / "TEST.ARC", BuildArchive({}));
    ::chmod((run.Scratch / "TEST.ARC").c_str(), 0444);
    std::filesystem::create_directory(run.Work());
    std::filesystem::permissions(run.Scratch.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(run.Work(), std::filesystem::perms::all);
    RunResult result = RunKalderex(run.Work(), {"../TEST.ARC"}, {.Prefix = AsNobody()});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
}

TEST(Run, ReadOnlyLogAbortsAfterTheBanner) {
    if (!CanRunAsNobody()) GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    WriteFile(dir / "KALDEREX.LOG", "kept");
    ::chmod((dir / "KALDEREX.LOG").c_str(), 0444);
    RunResult run = RunKalderex(dir.Path(), {"A.ARC"}, {.Prefix = AsNobody()});
    EXPECT_EQ(run.Output, ConsoleBanner() + "Runtime error 005 at OpenLog.\r\n");
    EXPECT_EQ(run.ExitStatus, 5);
    EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), "kept");
}

TEST(Run, TerminalShowsGlyphsNeverControlSequences) {
    TempDir dir;
    // The parameter holds ESC [ 2 J (clear screen) and the byte 0x01.
    RunResult run = RunKalderex(dir.Path(), {"\x1B[2J\x01"}, {.Terminal = true});
    std::string square = "\xE2\x96\xA0";  // U+25A0
    std::string expected = "KALDEREX -- Starfleet Academy source file extractor\r\n";
    EXPECT_EQ(run.Output.substr(0, expected.size()), expected);
    std::string tail = square + " Opening \xE2\x86\x90[2J\xE2\x98\xBA... failed\r\n";  // ← and ☺
    ASSERT_GE(run.Output.size(), tail.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - tail.size()), tail);
    EXPECT_NE(run.Output.find(square + " Checking command line... OK\r\n"), std::string::npos);
    EXPECT_EQ(run.Output.find('\x1B'), std::string::npos);
    // The log holds the code page 437 bytes.
    EXPECT_NE(ReadFile(dir / "KALDEREX.LOG").find("\xFE Opening \x1B[2J\x01... failed\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kalderex
