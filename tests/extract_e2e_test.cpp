// The extraction pass end to end: console, log and tree for every kind of
// entry, and the failures the pass ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;
using namespace std::string_literals;

// The bytes are written out by hand and not by the archive builder, so a wrong idea of the layout
// in the builder cannot hide a wrong reading of it in the tool.
TEST(Extraction, TheTwoDirectoryExample) {
    // Numbers are big-endian. The header takes 16 bytes (2 directories, then three info fields),
    // and each directory name follows its length byte. Each directory then has a 16-byte block
    // starting with its file count, and its entries: name, ID 0x20, offset, size and an unused
    // field. The tables end at 16 + 2 + 6 + 2 * (16 + 22) = 100, so A.TXT lies at 0x64 and B.DAT,
    // three bytes on, at 0x67.
    const std::string archive =
        Hex("00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00"
            "01 2E 05 53 4F 55 4E 44"
            "00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"
            "05 41 2E 54 58 54 00 00 00 20 00 00 00 64 00 00 00 03 00 00 00 00"
            "00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"
            "05 42 2E 44 41 54 00 00 00 20 00 00 00 67 00 00 00 04 00 00 00 00"
            "61 62 63 57 58 59 5A");
    // 100 bytes of tables and 3 + 4 bytes of data. A slip in the hex text stops the test here,
    // before it could look like a fault of the tool.
    ASSERT_EQ(archive.size(), 107u);
    Extraction run;
    Extract(run, archive);
    // The first text is the console and the second the log. The early alpha line is on the console
    // alone; the header fields, the directory blocks and the numbers of each entry are in the log
    // alone.
    const Transcript expected = Literal(R"(
KALDEREX -- Starfleet Academy source file extractor
Version {VERSION} -- (c) 2026 the KALDEREX developers
early alpha - use at your own risk

■ Checking command line... OK
  brute-force extraction mode set
■ Opening ../TEST.ARC... successful
■ Reading file header... 
  Number of directory entries: 2

■ Building directory structure...
Creating directory .
Creating directory SOUND

■ Extracting files...
Extracting .\A.TXT... finished
Extracting SOUND\B.DAT... finished

■ Clearing up and closing files... complete
)",
                                        R"(
Log file for KALDEREX
Version {VERSION} -- (c) 2026 the KALDEREX developers

■ Checking command line... OK
  brute-force extraction mode set
■ Opening ../TEST.ARC... successful
■ Reading file header... 
  Number of directory entries: 2
  HeaderInfo1: 0
  HeaderInfo2: 0
  HeaderInfo3: 0

■ Building directory structure...
Creating directory .
Creating directory SOUND

■ Extracting files...

Starting next directory...
  # of files in this directory: 1
  block info 1                : 0
  block info 2                : 0
  block info 3                : 0
Extracting .\A.TXT... finished
  File ID    : 32
  File Offset: 100
  File size  : 3
  Unused     : 0

Starting next directory...
  # of files in this directory: 1
  block info 1                : 0
  block info 2                : 0
  block info 3                : 0
Extracting SOUND\B.DAT... finished
  File ID    : 32
  File Offset: 103
  File size  : 4
  Unused     : 0

■ Clearing up and closing files... complete
)");
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    // A directory is listed with a trailing slash and no content. The directory "." has no line of
    // its own, as it is the place the run extracts to.
    EXPECT_EQ(run.Tree, (Tree{{"A.TXT", "abc"}, {"SOUND/", ""}, {"SOUND/B.DAT", "WXYZ"}}));
}

TEST(Extraction, TheCompressedExample) {
    ArchiveLayout layout;
    // The stream of C.BIN is one compressed chunk of 4 payload bytes. Flag byte 01 announces a
    // literal and then a reference. The literal 41 goes to ring position 4078; EE F2 means
    // position 0xFEE = 4078 and length 2 + 3 = 5, so it repeats the A it has just written: 6 bytes
    // from a stream of 6.
    layout.Directories = {
        {".", {Stored("A.TXT", "abc")}},
        {"SOUND", {Stored("B.DAT", "WXYZ"), Compressed("C.BIN", Hex("00 04 01 41 EE F2"), 6)}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    // 24 bytes for the header and the directory names, two blocks of 16 and three entries of 22
    // give 122. The offsets in the log below follow from it: 122, then 122 + 3 = 125 and 125 + 4 =
    // 129.
    ASSERT_EQ(TablesSize(layout), 122u);  // the first data area
    // The percentage is the compressed size over the uncompressed size, here 6 of 6. "Bytes read"
    // includes the chunk's two header bytes. A compressed entry has a second console line, and its
    // log block lists both sizes and both byte counts in place of the "Unused" field.
    const Transcript expected = Literal(R"(
KALDEREX -- Starfleet Academy source file extractor
Version {VERSION} -- (c) 2026 the KALDEREX developers
early alpha - use at your own risk

■ Checking command line... OK
  brute-force extraction mode set
■ Opening ../TEST.ARC... successful
■ Reading file header... 
  Number of directory entries: 2

■ Building directory structure...
Creating directory .
Creating directory SOUND

■ Extracting files...
Extracting .\A.TXT... finished
Extracting SOUND\B.DAT... finished
Extracting SOUND\C.BIN... --> compressed file (100.00%)
  Decompressing... finished

■ Clearing up and closing files... complete
)",
                                        R"(
Log file for KALDEREX
Version {VERSION} -- (c) 2026 the KALDEREX developers

■ Checking command line... OK
  brute-force extraction mode set
■ Opening ../TEST.ARC... successful
■ Reading file header... 
  Number of directory entries: 2
  HeaderInfo1: 0
  HeaderInfo2: 0
  HeaderInfo3: 0

■ Building directory structure...
Creating directory .
Creating directory SOUND

■ Extracting files...

Starting next directory...
  # of files in this directory: 1
  block info 1                : 0
  block info 2                : 0
  block info 3                : 0
Extracting .\A.TXT... finished
  File ID    : 32
  File Offset: 122
  File size  : 3
  Unused     : 0

Starting next directory...
  # of files in this directory: 2
  block info 1                : 0
  block info 2                : 0
  block info 3                : 0
Extracting SOUND\B.DAT... finished
  File ID    : 32
  File Offset: 125
  File size  : 4
  Unused     : 0
Extracting SOUND\C.BIN... --> compressed file (100.00%)
  File ID          : 64
  File Offset      : 129
  uncompressed size: 6
  compressed size  : 6
  Bytes written    : 6
  Bytes read       : 6

■ Clearing up and closing files... complete
)");
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(
        run.Tree,
        (Tree{
            {"A.TXT", "abc"}, {"SOUND/", ""}, {"SOUND/B.DAT", "WXYZ"}, {"SOUND/C.BIN", "AAAAAA"}}));
}

// One entry in the directory ".": the whole run, its lines and the file.
struct EntryCase {
    // Names the case in test output, through PrintTo.
    const char* What;
    EntryLayout Entry;
    Transcript Lines;  // the entry's lines on both channels
    // The complete tree after the run, so an empty one demands that no file was created.
    Tree Files;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of EntryCase. Without it a parameter would be shown as a dump of its bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.What; }

// The data area of an entry with a one-letter name.
const std::int32_t DataAt = DataBehindTables(Stored("F", ""));

// The s suffix keeps the bytes behind the zero; a plain literal turned into a string would end
// after the X. The parts behind the zero would lead out of the directory if they reached the path
// on disk.
const std::string ZeroInName = "X\0\\..\\..\\Y"s;

// The term i / 977 keeps blocks apart. 20480 is a multiple of 256, so with i * 31 alone every
// block would hold the same bytes, and a block written twice or in the wrong place would go
// unnoticed. With it, byte 0 is 0 and byte 20480 is 20.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
    return bytes;
}

// Adds nothing to the base class; it gives the parameterized test its suite name and parameter
// type.
class Entries : public testing::TestWithParam<EntryCase> {};

// A case states just what its entry adds. The lines around it come from CompleteRun and
// DirectoryBlock, so both channels are compared from the first byte to the last. Status 0 is
// required of every case: an unknown ID or a size that does not match is reported and does not end
// the run.
TEST_P(Entries, AreReportedAndWritten) {
    const EntryCase& c = GetParam();
    Extraction run;
    Extract(run, OneDirectory(".", {c.Entry}));
    const Transcript expected = CompleteRun({"."}, DirectoryBlock(1) + c.Lines);
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Tree, c.Files);
    EXPECT_EQ(run.Result.ExitStatus, 0);
}

// IDs are compared whole: 96 is 32 + 64, 65568 is 65536 + 32 and 65600 is 65536 + 64, so a bit
// test or a 16-bit compare would take them for stored or compressed entries. The numbers of
// CompressedEntry are offset, announced size, compressed size, bytes written and bytes read; the
// percentage uses the two sizes, so 5 of 10 gives 50.00 though 3 bytes are written. Offset 0
// copies the header itself: the count 1 and twelve zeros. ZeroInName needs its own offset, since
// its longer name moves the data.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Entries,
    testing::Values(
        EntryCase{"stored, empty", Stored("F", ""), StoredEntry(".\\F", DataAt, 0), {{"F", ""}}},
        EntryCase{
            "stored, 3 bytes", Stored("F", "abc"), StoredEntry(".\\F", DataAt, 3), {{"F", "abc"}}},
        EntryCase{"stored, one block",
                  Stored("F", Pattern(20480)),
                  StoredEntry(".\\F", DataAt, 20480),
                  {{"F", Pattern(20480)}}},
        EntryCase{"stored, two blocks and a byte",
                  Stored("F", Pattern(40961)),
                  StoredEntry(".\\F", DataAt, 40961),
                  {{"F", Pattern(40961)}}},
        EntryCase{"stored, negative size copies nothing",
                  Sized(Stored("F", "abc"), -5),
                  StoredEntry(".\\F", DataAt, -5),
                  {{"F", ""}}},
        EntryCase{"compressed, no data",
                  Sized(Compressed("C", "", 10), 10, 0),
                  CompressedEntry(".\\C", " 0.00", DataAt, 10, 0, 0, 0),
                  {{"C", ""}}},
        EntryCase{"compressed, file size 0",
                  Compressed("C", Hex("80 03 41 42 43"), 0),
                  CompressedEntry(".\\C", "  n/a", DataAt, 0, 5, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"compressed, other size than announced",
                  Compressed("C", Hex("80 03 41 42 43"), 10),
                  CompressedEntry(".\\C", "50.00", DataAt, 10, 5, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"compressed, a chunk read past the size",
                  Sized(Compressed("C", Hex("80 03 41 42 43"), 3), 3, 3),
                  CompressedEntry(".\\C", "100.00", DataAt, 3, 3, 3, 5),
                  {{"C", "ABC"}}},
        EntryCase{"unknown 0", Unknown("U", 0), UnknownEntry(".\\U", 0), {}},
        EntryCase{"unknown 33", Unknown("U", 33), UnknownEntry(".\\U", 33), {}},
        EntryCase{"unknown 96", Unknown("U", 96), UnknownEntry(".\\U", 96), {}},
        EntryCase{"unknown 65568", Unknown("U", 65568), UnknownEntry(".\\U", 65568), {}},
        EntryCase{"unknown 65600", Unknown("U", 65600), UnknownEntry(".\\U", 65600), {}},
        EntryCase{"data inside the tables",
                  At(Sized(Stored("F", ""), 16), 0),
                  StoredEntry(".\\F", 0, 16),
                  {{"F", BigEndianLong(1) + std::string(12, '\0')}}},
        EntryCase{"a zero byte ends the path on disk",
                  Stored(ZeroInName, "z"),
                  StoredEntry(".\\" + ZeroInName, DataBehindTables(Stored(ZeroInName, "z")), 1),
                  {{"X", "z"}}}));

TEST(Extraction, NamesKeepTheirBytesInTheReportAndBecomeUtf8OnDisk) {
    // Windows cannot hold the byte 0x01 in a name: the file is refused.
    const bool windows = TestedHost() == ToolHost::Windows;
    ArchiveLayout layout;
    // The literals are split behind \x81 because B and E are hex digits and would be read as part
    // of the escape.
    layout.Directories = {
        {"\x81"
         "BER",
         {Stored("\xE1"
                 "\x01.TXT",
                 "ss")}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    if (windows) {
        // The open line keeps the archive's bytes as they are, on the failing run too.
        const std::string extracting =
            "Extracting \x81"
            "BER\\\xE1\x01.TXT... ";
        EXPECT_EQ(run.Result.ExitStatus, 5);
        EXPECT_TRUE(
            run.Result.Output.ends_with(extracting + "Runtime error 005 at OpenOutput.\r\n"));
        // The log stops at the open line: the error message goes to the console and not to the
        // log.
        EXPECT_TRUE(run.Log.ends_with(extracting));
        // The directory is there although its one file was refused, because all directories are
        // made before the first file is extracted.
        EXPECT_EQ(run.Tree, (Tree{{"\xC3\xBC"
                                   "BER/",
                                   ""}}));
        return;
    }
    // The expected texts hold the bytes 81 and E1 unconverted, in the directory phase and in the
    // entry's line alike.
    const Transcript expected = CompleteRun(
        {"\x81"
         "BER"},
        DirectoryBlock(1) + StoredEntry("\x81"
                                        "BER\\\xE1\x01.TXT",
                                        static_cast<std::int32_t>(TablesSize(layout)), 2));
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    // On disk 81 becomes C3 BC (ü) and E1 becomes C3 9F (ß). The control byte 01 stays a single
    // byte.
    EXPECT_EQ(run.Tree, (Tree{{"\xC3\xBC"
                               "BER/",
                               ""},
                              {"\xC3\xBC"
                               "BER/\xC3\x9F\x01.TXT",
                               "ss"}}));
}

TEST(Extraction, LongPathsAreCutAt255Bytes) {
    const std::string directory(200, 'D'), name(100, 'N');
    // 200 bytes of directory and 1 backslash leave 255 - 201 = 54 bytes for the name. The limit
    // applies to the joined path, not to the name.
    const std::string path = directory + "\\" + name.substr(0, 54);
    ArchiveLayout layout;
    layout.Directories = {{directory, {Stored(name, "long")}}};
    Extraction run;
    Extract(run, BuildArchive(layout));
    // The report shows the cut path, the same one that is used on disk.
    const Transcript expected = CompleteRun(
        {directory},
        DirectoryBlock(1) + StoredEntry(path, static_cast<std::int32_t>(TablesSize(layout)), 4));
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Tree,
              (Tree{{directory + "/", ""}, {directory + "/" + name.substr(0, 54), "long"}}));
}

// The cut is silent: in a directory of 246 bytes, LONGNAME.TXT and
// LONGNAME.BAK both become LONGNAME (246 + 1 + 8 bytes), and the second
// entry's file replaces the first's, status 0.
TEST(Extraction, TwoNamesThatTheCutMakesOneLeaveTheSecondEntry) {
    const std::string directory(246, 'D');
    Extraction run;
    // Uncut, each path would have 246 + 1 + 12 = 259 bytes. The cut at 255 takes the last four,
    // which are exactly the extension.
    Extract(run, OneDirectory(directory, {Stored("LONGNAME.TXT", "the text"),
                                          Stored("LONGNAME.BAK", "the backup")}));
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, (Tree{{directory + "/", ""}, {directory + "/LONGNAME", "the backup"}}));
    const std::string shown = "Extracting " + directory + "\\LONGNAME... finished\r\n";
    const std::string& out = run.Result.Output;
    // The first and the last match differ only if the line occurs at least twice. With no match
    // both calls return npos, so that fails as well.
    EXPECT_NE(out.find(shown), out.rfind(shown)) << "both entries show the one cut path";
}

TEST(Extraction, TheLaterOfTwoEntriesWithOnePathWins) {
    Extraction run;
    // The second content is the shorter one on purpose of the check: a file reopened without being
    // emptied would read "second longer".
    Extract(run, OneDirectory(".", {Stored("SAME", "first, longer"), Stored("SAME", "second")}));
    EXPECT_EQ(run.Tree, (Tree{{"SAME", "second"}}));
    EXPECT_EQ(run.Result.ExitStatus, 0);
}

// Entries may point at one data area: each writes its own copy, so the
// files written may be many times larger than the archive.
TEST(Extraction, EntriesMayShareOneDataArea) {
    const std::string text = Text(5000);
    const std::string stream = CompressedChunk(text);
    ArchiveLayout layout;
    layout.Directories = {{".", {Stored("FIRST", text), Compressed("PACKED", stream, 5000)}}};
    // Two more entries of each kind, at the same data as the first two.
    const std::size_t tables = TablesSize(layout) + 4 * (1 + 7 + 16);  // 4 names of 7
    for (const char* name : {"STORED2", "STORED3"}) {
        // The entry brings no data of its own, so it does not shift the data areas. Its offset is
        // that of FIRST, the first area behind the tables.
        layout.Directories[0].Entries.push_back(
            Sized(At(Stored(name, ""), static_cast<std::int32_t>(tables)), 5000));
    }
    for (const char* name : {"PACKED2", "PACKED3"}) {
        // The stream of PACKED follows the 5000 bytes of FIRST.
        EntryLayout entry =
            At(Compressed(name, "", 5000), static_cast<std::int32_t>(tables + 5000));
        // The entry is built without data, so the length of the shared stream has to be set by
        // hand.
        entry.CompressedSize = static_cast<std::int32_t>(stream.size());
        layout.Directories[0].Entries.push_back(entry);
    }
    // Guards the sum above: with a name of another length every offset set by hand would miss its
    // data.
    ASSERT_EQ(TablesSize(layout), tables);
    Extraction run;
    Extract(run, BuildArchive(layout));
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, (Tree{{"FIRST", text},
                              {"STORED2", text},
                              {"STORED3", text},
                              {"PACKED", text},
                              {"PACKED2", text},
                              {"PACKED3", text}}));
}

TEST(Extraction, AnExistingFileIsReplaced) {
    Extraction run;
    // The old content is longer than the new, so a file that was overwritten but not emptied would
    // read "new content, longer".
    Extract(run, OneDirectory(".", {Stored("OLD", "new")}), {},
            [](const std::string& work) { WriteFile(work + "/OLD", "old content, longer"); });
    EXPECT_EQ(run.Tree, (Tree{{"OLD", "new"}}));
}

TEST(Extraction, FilesAndDirectoriesTakeTheirModeFromTheUmask) {
    KALDEREX_SKIP_ON(Windows, "Windows files have no mode bits and no umask");
    ArchiveLayout layout;
    layout.Directories = {{"SUB", {Stored("F", "data")}}};
    Extraction run;
    // The mask belongs to the whole process and is inherited by programs it starts. It is put back
    // right after the run, before any assertion can leave the test, so that later tests do not run
    // under it.
    const mode_t before = ::umask(027);
    Extract(run, BuildArchive(layout));
    ::umask(before);
    struct stat file {};
    struct stat directory {};
    ASSERT_EQ(::stat((run.Work() + "/SUB/F").c_str(), &file), 0);
    ASSERT_EQ(::stat((run.Work() + "/SUB").c_str(), &directory), 0);
    // 0666 without the bits of 027 is 0640, and 0777 without them is 0750. The mask 07777 also
    // covers the set-ID and sticky bits, which must be clear.
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(directory.st_mode & 07777, 0750u);
}

// A directory at the output path: the run ends at OpenOutput with 5 and
// the directory stays. (Other things that are not a regular file are
// replaced: final_names_e2e_test.cpp.)
TEST(Extraction, ADirectoryAtTheOutputPathEndsTheRunAtOpenOutput) {
    // This run is set up without Extract: the archive lies in the directory the tool works in,
    // next to the directory F that blocks the output path.
    TempDir dir;
    WriteFile(dir / "TEST.ARC", OneDirectory(".", {Stored("F", "data")}));
    ASSERT_EQ(::mkdir((dir / "F").c_str(), 0777), 0);
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.TimeoutSeconds = 20});
    // The status and output of a run that was stopped by the timeout would say nothing about the
    // error, so this is checked first.
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 5);
    const std::string end = "Extracting .\\F... " + RuntimeError(5, "OpenOutput");
    EXPECT_TRUE(run.Output.ends_with(end)) << run.Output;
    struct stat info {};
    // lstat does not follow links, so a link to a directory in this place would not pass for the
    // directory itself.
    ASSERT_EQ(::lstat((dir / "F").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// An output path that ends in a backslash, or in "\\.", names its directory,
// never a file: when the directory phase could not make it (a file or a
// link has its name), the run ends at OpenOutput with 3 and what has the
// name stays as it was.
TEST(Extraction, APathEndingInItsDirectoryWritesNoFile) {
    for (const std::string name : {"", "."}) {
        for (const bool link : {false, true}) {
            // Wine shows a symbolic link as a plain file.
            if (link && TestedHost() == ToolHost::Windows) continue;
            SCOPED_TRACE((link ? "a link named SOUND, entry '"s : "a file named SOUND, entry '"s) +
                         name + "'");
            Extraction run;
            Extract(run, OneDirectory("SOUND", {Stored(name, "abc")}), {},
                    [&](const std::string& work) {
                        if (link) {
                            // The target lies beside the work directory, where a file or directory
                            // made through the link would show up in run.Outside. A failed ASSERT
                            // leaves this lambda, not the test around it.
                            ASSERT_EQ(::symlink("../OUTSIDE", (work + "/SOUND").c_str()), 0);
                        } else {
                            WriteFile(work + "/SOUND", "the user's file");
                        }
                    });
            // 3 and not 5: SOUND is no directory here. An empty name in a directory that does
            // exist ends with 5, as in the first of the Failures cases.
            EXPECT_EQ(run.Result.ExitStatus, 3);
            EXPECT_TRUE(run.Result.Output.ends_with("Extracting SOUND\\" + name + "... " +
                                                    RuntimeError(3, "OpenOutput")))
                << run.Result.Output;
            if (link) {
                struct stat info {};
                ASSERT_EQ(::lstat((run.Work() + "/SOUND").c_str(), &info), 0);
                EXPECT_TRUE(S_ISLNK(info.st_mode));
                // The archive is the only thing beside the work directory, so nothing was created
                // at the link's target.
                EXPECT_EQ(run.Outside,
                          (Tree{{"TEST.ARC", OneDirectory("SOUND", {Stored(name, "abc")})}}));
            } else {
                EXPECT_EQ(run.Tree, (Tree{{"SOUND", "the user's file"}}));
            }
        }
    }
}

// Failures: the run ends with the code, the open line followed by the message.
using FailureCase = EndCase;

class Failures : public testing::TestWithParam<FailureCase> {};

// The checks are in ExpectEnd, which is given the whole case.
TEST_P(Failures, EndTheRunWithTheirCode) { ExpectEnd(GetParam()); }

// An offset past the end or below zero does not fail by itself; the first read there does, with
// 100. The output file is open by then, which is why an empty F or C stays behind. A stored entry
// fails in ReadBlock, a compressed one in ReadByte, where its first chunk header is read. The
// compressed case has one more text, the log line with the compressed size, which comes before the
// byte counts that this run does not reach.
INSTANTIATE_TEST_SUITE_P(
    Runs, Failures,
    testing::Values(FailureCase{"an empty name",
                                OneStoredFile(".", ""),
                                5,
                                "Extracting .\\... Runtime error 005 at OpenOutput.\r\n",
                                {}},
                    FailureCase{"data past the end",
                                OneDirectory(".", {At(Stored("F", "abc"), 100000)}),
                                100,
                                "Extracting .\\F... Runtime error 100 at ReadBlock.\r\n",
                                {{"F", ""}}},
                    FailureCase{"a negative offset",
                                OneDirectory(".", {At(Stored("F", "abc"), -16)}),
                                100,
                                "Extracting .\\F... Runtime error 100 at ReadBlock.\r\n",
                                {{"F", ""}}},
                    FailureCase{"a compressed entry past the end",
                                OneDirectory(".", {At(Compressed("C", "abc", 3), 100000)}),
                                100,
                                "  Decompressing... Runtime error 100 at ReadByte.\r\n",
                                {{"C", ""}},
                                "  compressed size  : 3\r\n"},
                    FailureCase{"more entries than present",
                                [] {
                                    ArchiveLayout layout;
                                    // The 3 is the announced file count, against one real entry. F
                                    // is extracted before the next entry is read, so it is
                                    // complete. The bytes behind its entry are its own data: "a"
                                    // is taken as a name length of 97, and with two bytes left the
                                    // read fails.
                                    layout.Directories = {{".", {Stored("F", "abc")}, 3}};
                                    return BuildArchive(layout);
                                }(),
                                100,
                                "Runtime error 100 at ReadByte.\r\n",
                                {{"F", "abc"}}}));

}  // namespace
}  // namespace kalderex
