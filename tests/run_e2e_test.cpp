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

TEST(Run, WrongNumberOfParameters) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"A.ARC", "B"}, {"A", "\tB"}}) {
        TempDir dir;
        RunResult run = RunKalderex(dir.Path(), arguments);
        const Transcript expected =
            Heading() + Reported({"\xFE Checking command line... incorrect number of parameters"});
        EXPECT_EQ(run.Output, expected.Console);
        EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), expected.Log);
        EXPECT_EQ(run.ExitStatus, 64);
        EXPECT_EQ(run.Errors, "");
    }
}

// A missing file, a directory, a FIFO with no writer (must not hang), an
// empty parameter, a device, and what a user of tar tries first: the tool
// has no options, so these name archives too.
void ExpectArchivesDoNotOpen(const std::vector<std::string>& parameters) {
    TempDir dir;
    ::mkdir((dir / "DIR").c_str(), 0777);
    for (const std::string& parameter : parameters) {
        RunResult run = RunKalderex(dir.Path(), {parameter}, {.TimeoutSeconds = 10});
        const Transcript expected = Heading() + CommandLineAccepted() +
                                    Reported({"\xFE Opening " + parameter + "... failed"});
        EXPECT_FALSE(run.TimedOut) << parameter;
        EXPECT_EQ(run.Output, expected.Console) << parameter;
        EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), expected.Log) << parameter;
        EXPECT_EQ(run.ExitStatus, 66) << parameter;
    }
}

TEST(Run, ArchivesThatDoNotOpen) {
    // The device: Windows's NUL, POSIX's /dev/zero.
    const std::string device = TestedHost() == ToolHost::Windows ? "NUL" : "/dev/zero";
    ExpectArchivesDoNotOpen({"MISSING.ARC", "DIR", "", device, "--help", "--version", "-h"});
}

TEST(Run, FifoWithoutWriterDoesNotOpen) {
    KALDEREX_SKIP_ON(Windows, "Windows has no FIFOs");
    KALDEREX_SKIP_ON(Web, "node opens a FIFO blocking, whatever the flags ask");
    ExpectArchivesDoNotOpen({"FIFO"});
}

TEST(Run, ParameterIsReportedInCodePage437) {
    TempDir dir;
    RunResult run =
        RunKalderex(dir.Path(), {"Spiele/\xC3\xA4\xE2\x94\x80\xF0\x9F\x98\x80\xFF.arc"});
    EXPECT_EQ(run.Output, ConsoleBanner() + CommandLineAccepted().Console +
                              "\xFE Opening Spiele/\x84\xC4??.arc... failed\r\n");
}

// A count of zero or less, of directories or of a block's files, runs its
// loop not at all: nothing of what the count would cover is read, and the
// run completes.
struct CountCase {
    const char* What;
    ArchiveLayout Layout;
    Transcript Expected;  // from the header's values to the end
    Tree Files;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.What; }

class Counts : public testing::TestWithParam<CountCase> {};

TEST_P(Counts, OfZeroOrLessReadNothing) {
    const CountCase& c = GetParam();
    const std::string archive = BuildArchive(c.Layout);
    Extraction run;
    Extract(run, archive);
    const Transcript expected = RunOpening() + c.Expected;
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, c.Files);
    EXPECT_EQ(run.Outside, (Tree{{"TEST.ARC", archive}}));
}

constexpr std::int32_t Smallest = -2147483647 - 1;

// The first directory's block counts -2^31 files; the second's one file
// is still found behind it.
const ArchiveLayout FileCountSmallest = {
    .Directories = {{".", {}, Smallest}, {"SUB", {Stored("F", "x")}}}};

// The directory phase and the pass of an archive whose directory count
// reads no directory.
Transcript NoDirectories(std::int32_t count, Infos headerInfo) {
    return HeaderValues(count, headerInfo) + DirectoryPhase({}) + ExtractionHeading() + RunEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Counts,
    testing::Values(
        CountCase{"no directories, and trailing bytes change nothing",
                  {.HeaderInfo = {7, -1, 0}, .Trailer = "trailing bytes change nothing"},
                  NoDirectories(0, {7, -1, 0}),
                  {}},
        CountCase{"a directory count of -2^31",
                  {.DirectoryCount = Smallest, .HeaderInfo = {7, -1, 0}},
                  NoDirectories(Smallest, {7, -1, 0}),
                  {}},
        CountCase{"a directory count of 0 before a name",
                  {.Directories = {{"NEVER", {}}}, .DirectoryCount = 0},
                  NoDirectories(0, {0, 0, 0}),
                  {}},
        CountCase{"a directory count of -1 before a name",
                  {.Directories = {{"NEVER", {}}}, .DirectoryCount = -1},
                  NoDirectories(-1, {0, 0, 0}),
                  {}},
        CountCase{
            "a file count of -2^31 reads no entry",
            FileCountSmallest,
            HeaderValues(2) + DirectoryPhase({".", "SUB"}) + ExtractionHeading() +
                DirectoryBlock(Smallest) + DirectoryBlock(1) +
                StoredEntry("SUB\\F", static_cast<std::int32_t>(TablesSize(FileCountSmallest)), 1) +
                RunEnd(),
            {{"SUB/", ""}, {"SUB/F", "x"}}}));

TEST(Run, ArchiveShorterThanItsHeaderAborts) {
    for (std::size_t size : {0u, 15u}) {
        Extraction run;
        Extract(run, std::string(size, '\0'));
        const Transcript expected = RunOpening();
        EXPECT_EQ(run.Result.Output, expected.Console + RuntimeError(100, "ReadByte"));
        EXPECT_EQ(run.Log, expected.Log);
        EXPECT_EQ(run.Result.ExitStatus, 100);
    }
}

TEST(Run, LogThatCannotBeCreatedAbortsAfterTheBanner) {
    TempDir dir;
    ::mkdir((dir / "KALDEREX.LOG").c_str(), 0777);
    RunResult run = RunKalderex(dir.Path(), {"A.ARC"});
    EXPECT_EQ(run.Output, ConsoleBanner() + RuntimeError(5, "OpenLog"));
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
    KALDEREX_SKIP_ON(Windows, "runs the tool as another user through setpriv");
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
    KALDEREX_SKIP_ON(Windows, "runs the tool as another user through setpriv");
    if (!CanRunAsNobody()) GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    WriteFile(dir / "KALDEREX.LOG", "kept");
    ::chmod((dir / "KALDEREX.LOG").c_str(), 0444);
    RunResult run = RunKalderex(dir.Path(), {"A.ARC"}, {.Prefix = AsNobody()});
    EXPECT_EQ(run.Output, ConsoleBanner() + RuntimeError(5, "OpenLog"));
    EXPECT_EQ(run.ExitStatus, 5);
    EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), "kept");
}

// Outputs replace the names they find. In a folder the run may not write,
// no name can be removed: a writable file with one name is emptied in place
// (the log and an output alike), and one with a second name is refused
// with 5, neither name written.
TEST(Run, FilesInAFolderTheRunMayNotWriteAreEmptiedInPlace) {
    KALDEREX_SKIP_ON(Windows, "runs the tool as another user through setpriv");
    if (!CanRunAsNobody()) GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
    for (const bool secondName : {false, true}) {
        SCOPED_TRACE(secondName ? "F with a second name" : "F with one name");
        TempDir dir;
        const std::string archive = OneDirectory(".", {Stored("F", "new")});
        WriteFile(dir / "TEST.ARC", archive);
        WriteFile(dir / "KALDEREX.LOG", "the old log, longer than the new one's first line");
        WriteFile(dir / "F", "old content, longer");
        if (secondName) {
            ASSERT_EQ(::link((dir / "F").c_str(), (dir / "G").c_str()), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat((dir / "F").c_str(), &before), 0);
        ::chmod((dir / "KALDEREX.LOG").c_str(), 0666);
        ::chmod((dir / "F").c_str(), 0666);
        ::chmod(dir.Path().c_str(), 0555);
        RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.Prefix = AsNobody()});
        ::chmod(dir.Path().c_str(), 0755);
        struct stat after {};
        ASSERT_EQ(::stat((dir / "F").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(ReadFile(dir / "KALDEREX.LOG").starts_with(LogHeading()));
        if (secondName) {
            EXPECT_EQ(run.ExitStatus, 5);
            EXPECT_TRUE(run.Output.ends_with("Extracting .\\F... " + RuntimeError(5, "OpenOutput")))
                << run.Output;
            EXPECT_EQ(ReadFile(dir / "F"), "old content, longer");
        } else {
            EXPECT_EQ(run.ExitStatus, 0) << run.Output;
            EXPECT_EQ(ReadFile(dir / "F"), "new");
        }
    }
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
