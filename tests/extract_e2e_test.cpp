// The extraction pass end to end: console, log and tree for every kind of
// entry, and the failures the pass ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;
using namespace std::string_literals;

const std::string Extracting = "\xFE Extracting files...\r\n";
const std::string Clearing = "\r\n\xFE Clearing up and closing files... complete\r\n";
const std::string Block1 =
    Lines({"", "Starting next directory...", "  # of files in this directory: 1",
           "  block info 1                : 0", "  block info 2                : 0",
           "  block info 3                : 0"});

// What a transcript holds between "■ Extracting files..." and its end: the
// closing lines of a complete run, or everything up to an abort.
std::string Pass(const std::string& transcript) {
    std::size_t start = transcript.find(Extracting);
    if (start == std::string::npos) return "<no extraction heading>";
    start += Extracting.size();
    std::size_t end = transcript.rfind(Clearing);
    return transcript.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An archive with the one directory "." holding the entries.
std::string InCurrentDirectory(std::vector<EntryLayout> entries) {
    ArchiveLayout layout;
    layout.Directories.push_back({".", std::move(entries)});
    return BuildArchive(layout);
}

TEST(Extraction, TheTwoDirectoryExample) {
    const std::string archive =
        Hex("00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00"
            "01 2E 05 53 4F 55 4E 44"
            "00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"
            "05 41 2E 54 58 54 00 00 00 20 00 00 00 64 00 00 00 03 00 00 00 00"
            "00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"
            "05 42 2E 44 41 54 00 00 00 20 00 00 00 67 00 00 00 04 00 00 00 00"
            "61 62 63 57 58 59 5A");
    ASSERT_EQ(archive.size(), 107u);
    Extraction run;
    Extract(run, archive);
    const std::string start =
        Lines({"\xFE Checking command line... OK", "  brute-force extraction mode set",
               "\xFE Opening ../TEST.ARC... successful", "\xFE Reading file header... ",
               "  Number of directory entries: 2"});
    const std::string tree =
        Lines({"", "\xFE Building directory structure...", "Creating directory .",
               "Creating directory SOUND", "", "\xFE Extracting files..."});
    EXPECT_EQ(run.Result.Output,
              ConsoleBanner() + start + tree +
                  Lines({"Extracting .\\A.TXT... finished", "Extracting SOUND\\B.DAT... finished",
                         "", "\xFE Clearing up and closing files... complete"}));
    EXPECT_EQ(run.Log, LogHeading() + start +
                           Lines({"  HeaderInfo1: 0", "  HeaderInfo2: 0", "  HeaderInfo3: 0"}) +
                           tree + Block1 +
                           Lines({"Extracting .\\A.TXT... finished", "  File ID    : 32",
                                  "  File Offset: 100", "  File size  : 3", "  Unused     : 0"}) +
                           Block1 +
                           Lines({"Extracting SOUND\\B.DAT... finished", "  File ID    : 32",
                                  "  File Offset: 103", "  File size  : 4", "  Unused     : 0", "",
                                  "\xFE Clearing up and closing files... complete"}));
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, (Tree{{"A.TXT", "abc"}, {"SOUND/", ""}, {"SOUND/B.DAT", "WXYZ"}}));
}

TEST(Extraction, TheCompressedExample) {
    ArchiveLayout layout;
    layout.Directories = {
        {".", {Stored("A.TXT", "abc")}},
        {"SOUND", {Stored("B.DAT", "WXYZ"), Compressed("C.BIN", Hex("00 04 01 41 EE F2"), 6)}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    EXPECT_EQ(Pass(run.Result.Output),
              Lines({"Extracting .\\A.TXT... finished", "Extracting SOUND\\B.DAT... finished",
                     "Extracting SOUND\\C.BIN... --> compressed file (100.00%)",
                     "  Decompressing... finished"}));
    const std::size_t data = TablesSize(layout);
    EXPECT_EQ(Pass(run.Log),
              Block1 + Lines({"Extracting .\\A.TXT... finished",
                              "  File ID    : 32",
                              "  File Offset: " + std::to_string(data),
                              "  File size  : 3",
                              "  Unused     : 0",
                              "",
                              "Starting next directory...",
                              "  # of files in this directory: 2",
                              "  block info 1                : 0",
                              "  block info 2                : 0",
                              "  block info 3                : 0",
                              "Extracting SOUND\\B.DAT... finished",
                              "  File ID    : 32",
                              "  File Offset: " + std::to_string(data + 3),
                              "  File size  : 4",
                              "  Unused     : 0",
                              "Extracting SOUND\\C.BIN... --> compressed file (100.00%)",
                              "  File ID          : 64",
                              "  File Offset      : " + std::to_string(data + 7),
                              "  uncompressed size: 6",
                              "  compressed size  : 6",
                              "  Bytes written    : 6",
                              "  Bytes read       : 6"}));
    EXPECT_EQ(
        run.Tree,
        (Tree{
            {"A.TXT", "abc"}, {"SOUND/", ""}, {"SOUND/B.DAT", "WXYZ"}, {"SOUND/C.BIN", "AAAAAA"}}));
}

struct EntryCase {
    const char* What;
    EntryLayout Entry;
    std::string Console;  // the pass on the console
    std::string Log;      // the entry's lines in the log, after the block's
    Tree Files;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.What; }

std::string StoredLog(const std::string& path, std::int32_t offset, std::int32_t size) {
    return Lines({"Extracting " + path + "... finished", "  File ID    : 32",
                  "  File Offset: " + std::to_string(offset),
                  "  File size  : " + std::to_string(size), "  Unused     : 0"});
}

std::string CompressedLog(const std::string& percent, std::int32_t offset, std::int32_t size,
                          std::int32_t compressed, std::int64_t written, std::int32_t read) {
    return Lines({"Extracting .\\C... --> compressed file (" + percent + "%)",
                  "  File ID          : 64", "  File Offset      : " + std::to_string(offset),
                  "  uncompressed size: " + std::to_string(size),
                  "  compressed size  : " + std::to_string(compressed),
                  "  Bytes written    : " + std::to_string(written),
                  "  Bytes read       : " + std::to_string(read)});
}

std::string CompressedConsole(const std::string& percent) {
    return Lines({"Extracting .\\C... --> compressed file (" + percent + "%)",
                  "  Decompressing... finished"});
}

std::string UnknownLines(std::int32_t id, bool log) {
    std::vector<std::string> lines = {"Extracting .\\U...  --> unknown file entry format!"};
    if (log) lines.push_back("  File ID was " + std::to_string(id));
    return Lines(lines);
}

// Data areas start behind the tables: 16 + 2 ("." in the table) + 16 (the
// block) + 17 + the name's length.
constexpr std::int32_t DataAt = 16 + 2 + 16 + 17 + 1;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
    return bytes;
}

class Entries : public testing::TestWithParam<EntryCase> {};

TEST_P(Entries, AreReportedAndWritten) {
    const EntryCase& c = GetParam();
    Extraction run;
    Extract(run, InCurrentDirectory({c.Entry}));
    EXPECT_EQ(Pass(run.Result.Output), c.Console);
    EXPECT_EQ(Pass(run.Log), Block1 + c.Log);
    EXPECT_EQ(run.Tree, c.Files);
    EXPECT_EQ(run.Result.ExitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Entries,
    testing::Values(
        EntryCase{"stored, empty",
                  Stored("F", ""),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", DataAt, 0),
                  {{"F", ""}}},
        EntryCase{"stored, 3 bytes",
                  Stored("F", "abc"),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", DataAt, 3),
                  {{"F", "abc"}}},
        EntryCase{"stored, one block",
                  Stored("F", Pattern(20480)),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", DataAt, 20480),
                  {{"F", Pattern(20480)}}},
        EntryCase{"stored, two blocks and a byte",
                  Stored("F", Pattern(40961)),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", DataAt, 40961),
                  {{"F", Pattern(40961)}}},
        EntryCase{"stored, negative size copies nothing",
                  Sized(Stored("F", "abc"), -5),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", DataAt, -5),
                  {{"F", ""}}},
        EntryCase{"compressed, no data",
                  Sized(Compressed("C", "", 10), 10, 0),
                  CompressedConsole(" 0.00"),
                  CompressedLog(" 0.00", DataAt, 10, 0, 0, 0),
                  {{"C", ""}}},
        EntryCase{"compressed, file size 0",
                  Compressed("C", Hex("80 03 41 42 43"), 0),
                  CompressedConsole("  n/a"),
                  CompressedLog("  n/a", DataAt, 0, 5, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"compressed, other size than announced",
                  Compressed("C", Hex("80 03 41 42 43"), 10),
                  CompressedConsole("50.00"),
                  CompressedLog("50.00", DataAt, 10, 5, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"compressed, a chunk read past the size",
                  Sized(Compressed("C", Hex("80 03 41 42 43"), 3), 3, 3),
                  CompressedConsole("100.00"),
                  CompressedLog("100.00", DataAt, 3, 3, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"unknown 0", Unknown("U", 0), UnknownLines(0, false), UnknownLines(0, true), {}},
        EntryCase{
            "unknown 33", Unknown("U", 33), UnknownLines(33, false), UnknownLines(33, true), {}},
        EntryCase{
            "unknown 96", Unknown("U", 96), UnknownLines(96, false), UnknownLines(96, true), {}},
        EntryCase{"unknown 65568",
                  Unknown("U", 65568),
                  UnknownLines(65568, false),
                  UnknownLines(65568, true),
                  {}},
        EntryCase{"unknown 65600",
                  Unknown("U", 65600),
                  UnknownLines(65600, false),
                  UnknownLines(65600, true),
                  {}},
        EntryCase{"data inside the tables",
                  [] {
                      auto e = Stored("F", "");
                      e.FileOffset = 0;
                      e.FileSize = 16;
                      return e;
                  }(),
                  Lines({"Extracting .\\F... finished"}),
                  StoredLog(".\\F", 0, 16),
                  {{"F", BigEndianLong(1) + std::string(12, '\0')}}},
        EntryCase{"a zero byte ends the path on disk",
                  Stored("X\0\\..\\..\\Y"s, "z"),
                  Lines({"Extracting .\\X\0\\..\\..\\Y... finished"s}),
                  StoredLog(".\\X\0\\..\\..\\Y"s, DataAt + 9, 1),
                  {{"X", "z"}}}));

TEST(Extraction, NamesKeepTheirBytesInTheReportAndBecomeUtf8OnDisk) {
    ArchiveLayout layout;
    layout.Directories = {
        {"\x81"
         "BER",
         {Stored("\xE1"
                 "\x01.TXT",
                 "ss")}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    EXPECT_EQ(Pass(run.Result.Output), Lines({"Extracting \x81"
                                              "BER\\\xE1\x01.TXT... finished"}));
    EXPECT_NE(run.Log.find("Extracting \x81"
                           "BER\\\xE1\x01.TXT... finished\r\n"),
              std::string::npos);
    EXPECT_EQ(run.Tree, (Tree{{"\xC3\xBC"
                               "BER/",
                               ""},
                              {"\xC3\xBC"
                               "BER/\xC3\x9F\x01.TXT",
                               "ss"}}));
}

TEST(Extraction, LongPathsAreCutAt255Bytes) {
    const std::string directory(200, 'D'), name(100, 'N');
    const std::string path = directory + "\\" + name.substr(0, 54);
    ArchiveLayout layout;
    layout.Directories = {{directory, {Stored(name, "long")}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    EXPECT_EQ(Pass(run.Result.Output), Lines({"Extracting " + path + "... finished"}));
    EXPECT_EQ(run.Tree,
              (Tree{{directory + "/", ""}, {directory + "/" + name.substr(0, 54), "long"}}));
}

TEST(Extraction, TheLaterOfTwoEntriesWithOnePathWins) {
    Extraction run;
    Extract(run, InCurrentDirectory({Stored("SAME", "first, longer"), Stored("SAME", "second")}));
    EXPECT_EQ(run.Tree, (Tree{{"SAME", "second"}}));
    EXPECT_EQ(run.Result.ExitStatus, 0);
}

TEST(Extraction, AnExistingFileIsReplaced) {
    Extraction run;
    Extract(run, InCurrentDirectory({Stored("OLD", "new")}), {},
            [](const std::string& work) { WriteFile(work + "/OLD", "old content, longer"); });
    EXPECT_EQ(run.Tree, (Tree{{"OLD", "new"}}));
}

TEST(Extraction, FilesAndDirectoriesTakeTheirModeFromTheUmask) {
    ArchiveLayout layout;
    layout.Directories = {{"SUB", {Stored("F", "data")}}};
    Extraction run;
    const mode_t before = ::umask(027);
    Extract(run, BuildArchive(layout));
    ::umask(before);
    struct stat file {};
    struct stat directory {};
    ASSERT_EQ(::stat((run.Work() + "/SUB/F").c_str(), &file), 0);
    ASSERT_EQ(::stat((run.Work() + "/SUB").c_str(), &directory), 0);
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(directory.st_mode & 07777, 0750u);
}

// Something other than a file at the output path: the run ends at
// OpenOutput with the code, without waiting for a FIFO's reader and without
// replacing what is there.
struct InTheWayCase {
    const char* What;
    std::function<int(const std::string& path)> Make;  // 0 on success
    mode_t Type;
    int Code;
};

void PrintTo(const InTheWayCase& c, std::ostream* os) { *os << c.What; }

class InTheWay : public testing::TestWithParam<InTheWayCase> {};

TEST_P(InTheWay, EndsTheRunAtOpenOutput) {
    const InTheWayCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "TEST.ARC", InCurrentDirectory({Stored("F", "data")}));
    ASSERT_EQ(c.Make(dir / "F"), 0);
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.TimeoutSeconds = 20});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, c.Code);
    char code[4];
    std::snprintf(code, sizeof code, "%03d", c.Code);
    const std::string end = "Extracting .\\F... Runtime error "s + code + " at OpenOutput.\r\n";
    ASSERT_GE(run.Output.size(), end.size());
    EXPECT_EQ(run.Output.substr(run.Output.size() - end.size()), end);
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "F").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.Type);
}

INSTANTIATE_TEST_SUITE_P(Paths, InTheWay,
                         testing::Values(InTheWayCase{"a directory",
                                                      [](const std::string& path) {
                                                          return ::mkdir(path.c_str(), 0777);
                                                      },
                                                      S_IFDIR, 5},
                                         InTheWayCase{"a FIFO without a reader",
                                                      [](const std::string& path) {
                                                          return ::mkfifo(path.c_str(), 0666);
                                                      },
                                                      S_IFIFO, 1}));

// Failures: the run ends with the code, the open line followed by the message.
using FailureCase = EndCase;

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndTheRunWithTheirCode) { ExpectEnd(GetParam()); }

EntryLayout At(EntryLayout entry, std::int32_t offset) {
    entry.FileOffset = offset;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Failures,
    testing::Values(FailureCase{"an empty name",
                                OneStoredFile(".", ""),
                                5,
                                "Extracting .\\... Runtime error 005 at OpenOutput.\r\n",
                                {}},
                    FailureCase{"data past the end",
                                InCurrentDirectory({At(Stored("F", "abc"), 100000)}),
                                100,
                                "Extracting .\\F... Runtime error 100 at ReadBlock.\r\n",
                                {{"F", ""}}},
                    FailureCase{"a negative offset",
                                InCurrentDirectory({At(Stored("F", "abc"), -16)}),
                                100,
                                "Extracting .\\F... Runtime error 100 at ReadBlock.\r\n",
                                {{"F", ""}}},
                    FailureCase{"a compressed entry past the end",
                                InCurrentDirectory({At(Compressed("C", "abc", 3), 100000)}),
                                100,
                                "  Decompressing... Runtime error 100 at ReadByte.\r\n",
                                {{"C", ""}},
                                "  compressed size  : 3\r\n"},
                    FailureCase{"more entries than present",
                                [] {
                                    ArchiveLayout layout;
                                    layout.Directories = {{".", {Stored("F", "abc")}, 3}};
                                    return BuildArchive(layout);
                                }(),
                                100,
                                "Runtime error 100 at ReadByte.\r\n",
                                {{"F", "abc"}}},
                    FailureCase{"a '..' level",
                                OneStoredFile(".", "..\\X"),
                                5,
                                "Extracting .\\..\\X... Runtime error 005 at OpenOutput.\r\n",
                                {}},
                    FailureCase{
                        "'..' levels in the name",
                        OneStoredFile(".", "A\\..\\..\\X"),
                        5,
                        "Extracting .\\A\\..\\..\\X... Runtime error 005 at OpenOutput.\r\n",
                        {}},
                    FailureCase{"a drive",
                                OneStoredFile(".", "C:X"),
                                5,
                                "Extracting .\\C:X... Runtime error 005 at OpenOutput.\r\n",
                                {}},
                    FailureCase{"a leading backslash",
                                OneStoredFile("", "X"),
                                5,
                                "Extracting \\X... Runtime error 005 at OpenOutput.\r\n",
                                {}},
                    FailureCase{"'..' before a zero byte",
                                OneStoredFile(".", "..\0more"s),
                                5,
                                "Extracting .\\..\0more... Runtime error 005 at OpenOutput.\r\n"s,
                                {}}));

TEST(Extraction, NeverOverwritesTheArchiveOrTheLog) {
    for (std::string name : {"TEST.ARC", "KALDEREX.LOG", "ALIAS"}) {
        TempDir dir;
        const std::string archive = InCurrentDirectory({Stored(name, "overwritten")});
        WriteFile(dir / "TEST.ARC", archive);
        ::symlink("TEST.ARC", (dir / "ALIAS").c_str());
        RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"});
        EXPECT_EQ(run.ExitStatus, 5) << name;
        EXPECT_EQ(ReadFile(dir / "TEST.ARC"), archive) << name;
        EXPECT_NE(ReadFile(dir / "KALDEREX.LOG").find("Extracting .\\" + name + "... "),
                  std::string::npos)
            << name;
        std::string end = "Extracting .\\" + name + "... Runtime error 005 at OpenOutput.\r\n";
        EXPECT_EQ(run.Output.substr(run.Output.size() - end.size()), end);
    }
}

}  // namespace
}  // namespace kalderex
