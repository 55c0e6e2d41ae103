// Runs that meet a fault of their surroundings: an archive cut short, a full
// disk under an output file or the log, a directory that cannot be made.
// Each ends with its code, the message on the console's open line, the log
// holding everything up to the failure and every file written so far kept.
//
// Too many open files (EMFILE, code 4) cannot happen in one run: the tool
// holds the archive, the log and at most one output file, so no test makes
// it happen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "report/piece.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// --- An archive cut at every byte -----------------------------------------

const std::string Readme = "Starfleet Academy resource archive, unpacked.\r\n";
const std::string License =
    "Permission is granted to copy this file. Permission is granted to copy this file again.\r\n";
const std::string Captain =
    "Captain's log, stardate 2301.4: the captain's log is kept in the log.\r\n";
const std::string Tail = "End of the log.\r\n";
const std::string Todo = "- check the shields\r\n- check the sensors\r\n";

// Where an entry's data lies in the archive, and what it holds.
struct DataArea {
    std::size_t Offset = 0;
    std::string Data;
    bool IsCompressed = false;
};

struct RichArchive {
    std::string Bytes;
    std::size_t Needed = 0;                 // what a complete run reads: all but an unused tail
    std::map<std::string, DataArea> Areas;  // by the path below the working directory
};

// Three directories, two of them nested, with stored entries, an empty one,
// and compressed entries of one and of two chunks; every data area behind
// the tables, and a tail that no entry points at.
RichArchive MakeRichArchive() {
    ArchiveLayout layout;
    layout.Directories = {
        {".",
         {Stored("README.TXT", Readme), Compressed("LICENSE.TXT", CompressedChunk(License),
                                                   static_cast<std::int32_t>(License.size()))}},
        {"DOCS", {Stored("EMPTY.TXT", "")}},
        {"DOCS\\NOTES",
         {Compressed("LOG.TXT", CompressedChunk(Captain) + RawChunk(Tail),
                     static_cast<std::int32_t>(Captain.size() + Tail.size())),
          Stored("TODO.TXT", Todo)}}};
    RichArchive archive;
    archive.Bytes = BuildArchive(layout);
    archive.Needed = archive.Bytes.size();
    archive.Bytes += "unused tail";
    // The builder puts the data areas behind the tables in entry order.
    std::size_t offset = TablesSize(layout);
    for (const auto& directory : layout.Directories) {
        for (const auto& entry : directory.Entries) {
            std::string path =
                directory.Name == "." ? entry.Name : directory.Name + "/" + entry.Name;
            std::replace(path.begin(), path.end(), '\\', '/');
            archive.Areas[path] = {offset, entry.Data, entry.FileId == 64};
            offset += entry.Data.size();
        }
    }
    return archive;
}

// What the file being written holds when the archive ends at size: every
// byte the chunks before the end decode to; of a stored entry (one block
// here) nothing unless the block is whole.
std::string WrittenBeforeTheEnd(const DataArea& area, std::size_t size) {
    std::string present = size > area.Offset ? area.Data.substr(0, size - area.Offset) : "";
    if (!area.IsCompressed) return present.size() == area.Data.size() ? present : "";
    return ReferenceDecode(present, static_cast<std::int32_t>(area.Data.size())).Output;
}

// "DOCS\NOTES\LOG.TXT" as it lies below the working directory.
std::string TreePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.rfind("./", 0) == 0 ? path.substr(2) : path;
}

struct Cut {
    std::size_t Size = 0;
    int ExitStatus = -1;
    std::string Output, Log;
    Tree Files, Outside;
};

std::vector<Cut> RunEveryCut(const std::string& archive) {
    std::vector<Cut> cuts(archive.size() + 1);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t size = next++; size < cuts.size(); size = next++) {
            Extraction run;
            Extract(run, archive.substr(0, size), {.TimeoutSeconds = 20});
            cuts[size] = {size,       run.Result.ExitStatus, run.Result.Output, run.Log, run.Tree,
                          run.Outside};
            cuts[size].Outside.erase("TEST.ARC");
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
    return cuts;
}

TEST(Truncation, EveryCutEndsWith100AndKeepsWhatWasWritten) {
    const RichArchive archive = MakeRichArchive();
    ASSERT_LT(archive.Bytes.size(), 700u);
    const std::vector<Cut> cuts = RunEveryCut(archive.Bytes);
    const Cut& full = cuts.back();
    ASSERT_EQ(full.ExitStatus, 0) << full.Output;
    ASSERT_EQ(full.Files, (Tree{{"README.TXT", Readme},
                                {"LICENSE.TXT", License},
                                {"DOCS/", ""},
                                {"DOCS/EMPTY.TXT", ""},
                                {"DOCS/NOTES/", ""},
                                {"DOCS/NOTES/LOG.TXT", Captain + Tail},
                                {"DOCS/NOTES/TODO.TXT", Todo}}));

    std::size_t lastConsole = 0, lastLog = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE("archive cut to " + std::to_string(cut.Size) + " bytes");
        EXPECT_TRUE(cut.Outside.empty());
        if (cut.Size >= archive.Needed) {
            // The unused tail is never read.
            EXPECT_EQ(cut.ExitStatus, 0);
            EXPECT_EQ(cut.Output, full.Output);
            EXPECT_EQ(cut.Log, full.Log);
            EXPECT_EQ(cut.Files, full.Files);
            continue;
        }
        ASSERT_EQ(cut.ExitStatus, 100) << cut.Output;

        // The console: the complete run's first bytes, then the message.
        const std::size_t message = cut.Output.find("Runtime error 100 at ");
        ASSERT_NE(message, std::string::npos);
        const std::string shown = cut.Output.substr(0, message);
        EXPECT_EQ(shown, full.Output.substr(0, message));
        const std::string where = cut.Output.substr(message + 21);
        EXPECT_TRUE(where == "ReadByte.\r\n" || where == "ReadBlock.\r\n") << where;
        EXPECT_GE(shown.size(), lastConsole) << "a longer archive got less far";
        lastConsole = shown.size();

        // The log: the complete run's first bytes, up to the same step.
        EXPECT_EQ(cut.Log, full.Log.substr(0, cut.Log.size()));
        EXPECT_GE(cut.Log.size(), lastLog) << "a longer archive got less far";
        lastLog = cut.Log.size();
        EXPECT_EQ(Count(cut.Log, "\nExtracting "), Count(shown, "\nExtracting "));
        EXPECT_EQ(Count(cut.Log, "\nCreating directory "), Count(shown, "\nCreating directory "));
        const std::string openLine = shown.substr(shown.rfind("\r\n") + 2);
        if (openLine.rfind("Extracting ", 0) == 0) {
            EXPECT_TRUE(cut.Log.ends_with(openLine)) << openLine;
        } else if (openLine == "  Decompressing... ") {
            const std::string last = cut.Log.substr(cut.Log.rfind("\r\n", cut.Log.size() - 3) + 2);
            EXPECT_TRUE(last.starts_with("  compressed size  : ") && last.ends_with("\r\n"))
                << last;
        } else {
            EXPECT_EQ(openLine, "");
            EXPECT_TRUE(cut.Log.ends_with("\r\n"));
        }

        // The tree: the files the console names, each whole but the one
        // being written at the cut, which holds a beginning of its content.
        std::string writing;
        std::vector<std::string> named;
        for (std::size_t at = shown.find("\nExtracting "); at != std::string::npos;
             at = shown.find("\nExtracting ", at + 1)) {
            std::size_t end = shown.find("... ", at);
            named.push_back(TreePath(shown.substr(at + 12, end - at - 12)));
        }
        if (!openLine.empty() && !named.empty()) writing = named.back();
        std::size_t files = 0;
        for (const auto& [path, content] : cut.Files) {
            ASSERT_TRUE(full.Files.contains(path)) << path;
            if (path.ends_with("/")) continue;
            ++files;
            EXPECT_NE(std::find(named.begin(), named.end(), path), named.end()) << path;
            const std::string& whole = full.Files.at(path);
            if (path == writing) {
                EXPECT_EQ(content, whole.substr(0, content.size())) << path;
                EXPECT_EQ(content, WrittenBeforeTheEnd(archive.Areas.at(path), cut.Size)) << path;
            } else {
                EXPECT_EQ(content, whole) << path;
            }
        }
        EXPECT_EQ(files, named.size());
    }
}

// --- A full disk ----------------------------------------------------------

// A file-size limit fills the disk part of the way through a file: the
// first bytes of the write stay, the rest fails with EFBIG (101). The log
// is shorter than the limit when the entry fails, so it stays whole.
constexpr std::uint64_t DiskRoom = 1024;
const std::string Big = Text(3000);

struct FullDiskCase {
    const char* What;
    EntryLayout Entry;
    Transcript Lines;  // the entry's lines up to the failed write
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.What; }

constexpr const char* NoFileSizeLimit =
    "Windows has no file-size limit (RLIMIT_FSIZE); Wine reports its EFBIG as a general "
    "failure, 162";

class OutputOnFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(OutputOnFullDisk, EndsWith101AtTheWrite) {
    KALDEREX_SKIP_ON(Windows, NoFileSizeLimit);
    const FullDiskCase& c = GetParam();
    Extraction run;
    Extract(run, OneDirectory(".", {c.Entry}), {.FileSizeLimit = DiskRoom});
    EXPECT_EQ(run.Result.ExitStatus, 101);
    const Transcript expected = BeforeThePass({"."}) + DirectoryBlock(1) + c.Lines;
    EXPECT_EQ(run.Result.Output, expected.Console + RuntimeError(101, "WriteOutput"));
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Tree, (Tree{{c.Entry.Name, Big.substr(0, DiskRoom)}}));
}

const EntryLayout BigCompressed = Compressed("C", CompressedChunk(Big), 3000);
const auto BigCompressedSize = static_cast<std::int32_t>(BigCompressed.Data.size());

INSTANTIATE_TEST_SUITE_P(
    Entries, OutputOnFullDisk,
    testing::Values(FullDiskCase{"stored", Stored("F", Big), EntryOpened(".\\F")},
                    FullDiskCase{"compressed", BigCompressed,
                                 CompressedEntryOpened(
                                     ".\\C", CompressionPercentage(BigCompressedSize, 3000),
                                     DataBehindTables(BigCompressed), 3000, BigCompressedSize)}));

TEST(LogOnFullDisk, EndsWith101WhenTheFirst128BytesAreWritten) {
    KALDEREX_SKIP_ON(Windows, NoFileSizeLimit);
    // The log's first 128 bytes are complete within "  brute-force
    // extraction mode set", the second line after the heading.
    const std::size_t before =
        LogHeading().size() + std::string("\xFE Checking command line... OK\r\n").size();
    ASSERT_LT(before, 128u);
    ASSERT_GE(before + std::string("  brute-force extraction mode set\r\n").size(), 128u);

    TempDir dir;
    WriteFile(dir / "TEST.ARC", BuildArchive({}));
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.FileSizeLimit = 100});
    EXPECT_EQ(run.ExitStatus, 101);
    EXPECT_EQ(run.Output,
              ConsoleBanner() + CommandLineAccepted().Console + RuntimeError(101, "ReportLine"));
    // The first write of 128 bytes stores the 100 that fit.
    const std::string log = LogHeading() + Lines({"\xFE Checking command line... OK"}) +
                            "  brute-force extraction mode set";
    EXPECT_EQ(ListTree(dir.Path()),
              (Tree{{"TEST.ARC", BuildArchive({})}, {"KALDEREX.LOG", log.substr(0, 100)}}));
}

// The console's first write fails, before the log is created: the run ends
// with the write's code, and the message, lost on the console, goes to
// standard error.
struct ConsoleFailureCase {
    const char* What;
    RunOptions Options;
    int Code;
};

void PrintTo(const ConsoleFailureCase& c, std::ostream* os) { *os << c.What; }

class ConsoleFailures : public testing::TestWithParam<ConsoleFailureCase> {};

TEST_P(ConsoleFailures, EndTheRunWithTheMessageOnStandardError) {
    const ConsoleFailureCase& c = GetParam();
    if (c.Code == 6) {
        KALDEREX_SKIP_ON(Web, "node gives a closed standard output a file of its own");
    }
    TempDir dir;
    WriteFile(dir / "TEST.ARC", BuildArchive({}));
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, c.Options);
    EXPECT_EQ(run.ExitStatus, c.Code);
    EXPECT_EQ(run.Output, "");
    char code[4];
    std::snprintf(code, sizeof code, "%03d", c.Code);
    EXPECT_EQ(run.Errors, std::string("Runtime error ") + code + " at ConsoleLine.\r\n");
    EXPECT_EQ(ListTree(dir.Path()), (Tree{{"TEST.ARC", BuildArchive({})}}));
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ConsoleFailures,
    testing::Values(
        ConsoleFailureCase{
            "a full disk", {.Prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"}}, 101},
        ConsoleFailureCase{
            "standard output closed", {.Prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"}}, 6},
        ConsoleFailureCase{"a pipe with no reader", {.NoReader = true}, 1}));

// Standard error closed, and the console failing once the log is open:
// the console is a file that a file-size limit lets take the banner and
// nothing more. The abort message meant for standard error goes nowhere;
// the log, opened while descriptor 2 was free, holds its heading and
// nothing of the message.
TEST(ClosedStandardError, NeverReceivesTheLogsNumber) {
    KALDEREX_SKIP_ON(Windows, "handles are not numbered from 0 on Windows");
    KALDEREX_SKIP_ON(Web, "node gives a closed stream a file of its own");
    constexpr std::uint64_t Limit = 65536;
    TempDir dir;
    WriteFile(dir / "TEST.ARC", BuildArchive({}));
    const std::string earlier(Limit - ConsoleBanner().size(), '.');
    WriteFile(dir / "CONSOLE", earlier);
    RunResult run = RunKalderex(
        dir.Path(), {"TEST.ARC"},
        {.Prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >>CONSOLE 2>&-"}, .FileSizeLimit = Limit});
    EXPECT_EQ(run.ExitStatus, 101);
    EXPECT_EQ(ReadFile(dir / "CONSOLE"), earlier + ConsoleBanner());
    EXPECT_EQ(ReadFile(dir / "KALDEREX.LOG"), LogHeading());
}

// The directory list takes about 9 bytes per empty name; under a 16 MiB
// address-space limit a table of 2 million of them runs out of room, and
// the block that cannot be had ends the run with 203 at the name's append.
TEST(MemoryLimit, ADirectoryListThatFindsNoMoreRoomEndsWith203) {
    KALDEREX_SKIP_ON(Windows, "no address-space limit under Wine");
    KALDEREX_SKIP_ON(Web, "no address-space limit under node");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
    constexpr std::int32_t names = 2'000'000;
    TempDir dir;
    WriteFile(dir / "TEST.ARC",
              BigEndianLong(names) + std::string(12, '\0') + std::string(names, '\0'));
    RunResult run =
        RunKalderex(dir.Path(), {"TEST.ARC"}, {.Prefix = {"prlimit", "--as=16777216", "--"}});
    EXPECT_EQ(run.ExitStatus, 203);
    const std::string end = "Creating directory \r\nRuntime error 203 at Append.\r\n";
    ASSERT_GE(run.Output.size(), end.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - end.size()), end);
}

// A disk that fills up part of the way through a file: the first bytes of
// the write stay, the rest fails with EFBIG.
TEST(FileSizeLimit, AnOutputFileKeepsTheBytesThatFit) {
    KALDEREX_SKIP_ON(Windows, NoFileSizeLimit);
    const std::string big = Text(5000);
    ArchiveLayout layout;
    layout.Directories = {{".", {Stored("BIG", big)}}};
    Extraction run;
    Extract(run, BuildArchive(layout), {.FileSizeLimit = 4096});
    EXPECT_EQ(run.Result.ExitStatus, 101);
    const Transcript expected = BeforeThePass({"."}) + DirectoryBlock(1) + EntryOpened(".\\BIG");
    EXPECT_EQ(run.Result.Output, expected.Console + RuntimeError(101, "WriteOutput"));
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Tree, (Tree{{"BIG", big.substr(0, 4096)}}));
}

TEST(FileSizeLimit, TheLogKeepsItsFirstPiecesAndTheOutputsStay) {
    KALDEREX_SKIP_ON(Windows, NoFileSizeLimit);
    ArchiveLayout layout;
    layout.Directories = {{".", {}}};
    for (char name = 'A'; name <= 'J'; ++name)
        layout.Directories[0].Entries.push_back(Stored({name}, {name}));
    const std::string archive = BuildArchive(layout);
    Extraction whole;
    Extract(whole, archive);
    ASSERT_EQ(whole.Result.ExitStatus, 0);
    ASSERT_GT(whole.Log.size(), 1024u);

    Extraction run;
    Extract(run, archive, {.FileSizeLimit = 1024});
    EXPECT_EQ(run.Result.ExitStatus, 101);
    // Byte 1024 of the log falls in the fields of F, the sixth entry.
    std::string console = BeforeThePass({"."}).Console;
    Tree files;
    for (char name = 'A'; name <= 'F'; ++name) {
        console += Lines({std::string("Extracting .\\") + name + "... finished"});
        files[{name}] = {name};
    }
    EXPECT_EQ(run.Result.Output, console + RuntimeError(101, "LogLine"));
    EXPECT_EQ(run.Log, whole.Log.substr(0, 1024));
    EXPECT_EQ(run.Tree, files);
}

// --- The keyboard interrupt -------------------------------------------------

// Ctrl-C in the middle of a run (SIGINT, which reaches a Windows program
// under Wine as Ctrl-C): the run ends with 255 and "^C" on the console,
// having shown and logged a beginning of what a whole run shows and logs,
// with every file it finished on disk.
TEST(Interrupt, EndsTheRunWith255KeepingWhatWasDone) {
    KALDEREX_SKIP_ON(Web, "no signals");
    // Enough console text (400 lines of over 200 bytes) that the tool still
    // runs, waiting on the unread pipe, when the interrupt comes.
    ArchiveLayout layout;
    layout.Directories = {{".", {}}};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back(std::to_string(1000 + i) + std::string(196, 'N'));
        layout.Directories[0].Entries.push_back(Stored(names.back(), names.back().substr(0, 4)));
    }
    const std::string archive = BuildArchive(layout);
    Extraction whole;
    Extract(whole, archive);
    ASSERT_EQ(whole.Result.ExitStatus, 0);

    Extraction run;
    // The interrupt comes once the first entry is reported finished, so at
    // least one file is complete when the run ends.
    Extract(run, archive, {.TimeoutSeconds = 30, .InterruptAfter = "Extracting .\\1001"});
    ASSERT_FALSE(run.Result.TimedOut);
    EXPECT_EQ(run.Result.ExitStatus, 255);
    const std::string& out = run.Result.Output;
    ASSERT_TRUE(out.ends_with("^C\r\n")) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    const std::string shown = out.substr(0, out.size() - 4);
    EXPECT_TRUE(whole.Result.Output.starts_with(shown));
    EXPECT_LT(shown.size(), whole.Result.Output.size() - 1000);
    EXPECT_TRUE(whole.Log.starts_with(run.Log));
    // Every file the console reports finished is complete on disk and its
    // lines are in the log, but for the last, whose log part the interrupt
    // may have cut off; at most the one after it is there in part.
    std::size_t finished = 0;
    while (finished < names.size() &&
           shown.find(names[finished] + "... finished\r\n") != std::string::npos)
        ++finished;
    ASSERT_GT(finished, 0u);
    for (std::size_t i = 0; i < finished; ++i) {
        EXPECT_EQ(run.Tree[names[i]], names[i].substr(0, 4)) << i;
        if (i + 1 < finished) {
            EXPECT_NE(run.Log.find(names[i] + "... finished\r\n"), std::string::npos) << i;
        }
    }
    EXPECT_LE(run.Tree.size(), finished + 1);
    for (const auto& [path, content] : run.Tree) EXPECT_TRUE(whole.Tree[path].starts_with(content));
}

// --- A directory that cannot be made ---------------------------------------

TEST(Directories, ARegularFileInTheWayEndsTheRunAtTheFirstFileInto) {
    ArchiveLayout layout;
    layout.Directories = {{".", {Stored("A.TXT", "first")}},
                          {"DATA", {Stored("X", "never written")}},
                          {"LATER", {Stored("Y", "never reached")}}};
    Extraction run;
    Extract(run, BuildArchive(layout), {},
            [](const std::string& work) { WriteFile(work + "/DATA", "a regular file"); });
    EXPECT_EQ(run.Result.ExitStatus, 3);
    const std::vector<std::string> directories = {".", "DATA", "LATER"};
    const auto data = static_cast<std::int32_t>(TablesSize(layout));
    const Transcript expected = BeforeThePass(directories) + DirectoryBlock(1) +
                                StoredEntry(".\\A.TXT", data, 5) + DirectoryBlock(1) +
                                EntryOpened("DATA\\X");
    EXPECT_EQ(run.Result.Output, expected.Console + RuntimeError(3, "OpenOutput"));
    EXPECT_EQ(run.Log, expected.Log);
    // The directory phase went on past DATA.
    EXPECT_EQ(run.Tree, (Tree{{"A.TXT", "first"}, {"DATA", "a regular file"}, {"LATER/", ""}}));
}

}  // namespace
}  // namespace kalderex
