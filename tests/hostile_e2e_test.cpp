// Archives made to do harm: names that lead out of the working directory or
// at the run's own files, counts and sizes far beyond the archive, chunk
// streams that never end, names full of terminal controls. Every run ends in
// its defined way, in bounded time, with nothing outside the working
// directory created or changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"
#include "text/cp437.h"

namespace kalderex {
namespace {

using namespace test;
using namespace std::string_literals;

constexpr std::int32_t Largest = 2147483647;
const std::string Complete = "\xFE Clearing up and closing files... complete\r\n";

using HostileCase = EndCase;

class HostileArchives : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchives, EndInTheirDefinedWay) { ExpectEnd(GetParam()); }

std::string Refused(const std::string& path) {
    return "Extracting " + path + "... " + RuntimeError(5, "OpenOutput");
}

const std::string D200(200, 'D'), D255(255, 'D'), N54(54, 'N'), N255(255, 'N');
const std::string Big = Text(30000);
const std::string Hello = "hello hello hello";

INSTANTIATE_TEST_SUITE_P(
    Runs, HostileArchives,
    testing::Values(
        // Ways out of the working directory, and at the run's own files.
        HostileCase{"'..' as the directory", OneStoredFile("..", "F"), 5, Refused("..\\F"), {}},
        HostileCase{"'..' levels in the directory",
                    OneStoredFile("A\\..\\..\\OUT", "F"),
                    5,
                    Refused("A\\..\\..\\OUT\\F"),
                    {}},
        HostileCase{"'..' between slashes",
                    OneStoredFile(".", "A/../../OUT"),
                    5,
                    Refused(".\\A/../../OUT"),
                    {}},
        HostileCase{"'..' between mixed separators",
                    OneStoredFile("A/..\\../OUT", "F"),
                    5,
                    Refused("A/..\\../OUT\\F"),
                    {}},
        HostileCase{"the archive by its path",
                    OneStoredFile("..", "TEST.ARC"),
                    5,
                    Refused("..\\TEST.ARC"),
                    {}},
        HostileCase{"a leading slash", OneStoredFile("/OUT", "F"), 5, Refused("/OUT\\F"), {}},
        HostileCase{
            "a drive and a root", OneStoredFile("C:\\OUT", "F"), 5, Refused("C:\\OUT\\F"), {}},
        HostileCase{"a colon inside the name",
                    OneStoredFile(".", "README:STREAM"),
                    5,
                    Refused(".\\README:STREAM"),
                    {}},
        // A name that leaves the tree on its own, in the directory ".".
        HostileCase{
            "a '..' level in the name", OneStoredFile(".", "..\\X"), 5, Refused(".\\..\\X"), {}},
        HostileCase{"'..' levels in the name",
                    OneStoredFile(".", "A\\..\\..\\X"),
                    5,
                    Refused(".\\A\\..\\..\\X"),
                    {}},
        HostileCase{"a drive in the name", OneStoredFile(".", "C:X"), 5, Refused(".\\C:X"), {}},
        HostileCase{"an empty directory: a leading backslash",
                    OneStoredFile("", "X"),
                    5,
                    Refused("\\X"),
                    {}},
        HostileCase{"'..' before a zero byte in the name",
                    OneStoredFile(".", "..\0more"s),
                    5,
                    Refused(".\\..\0more"s),
                    {}},
        // The directory is made as "SAFE"; the output path ends there too.
        HostileCase{"a zero byte before '..' levels in the directory",
                    OneStoredFile("SAFE\0\\..\\..\\OUT"s, "F"),
                    5,
                    Refused("SAFE\0\\..\\..\\OUT\\F"s),
                    {{"SAFE/", ""}}},
        // Names are cut to 255 bytes: a path of 257 loses its last two.
        HostileCase{"a name of 255 bytes",
                    OneStoredFile(".", N255),
                    0,
                    Complete,
                    {{N255.substr(0, 253), "x"}}},
        HostileCase{"a directory of 255 bytes: the path is the directory",
                    OneStoredFile(D255, "F"),
                    5,
                    Refused(D255),
                    {{D255 + "/", ""}}},
        HostileCase{"names that differ only after the cut",
                    OneDirectory(D200, {Stored(N54 + "1", "first"), Stored(N54 + "2", "second")}),
                    0,
                    Complete,
                    {{D200 + "/", ""}, {D200 + "/" + N54, "second"}}},

        // Each byte 0xB0 becomes the three bytes of U+2591 on disk: a level
        // of 300 bytes, longer than a host file name may be.
        HostileCase{"a level too long for the host",
                    OneStoredFile(std::string(100, '\xB0'), "F"),
                    3,
                    "Extracting " + std::string(100, '\xB0') +
                        "\\F... Runtime error 003 at OpenOutput.\r\n",
                    {},
                    "",
                    "100 characters fit a Windows name, and Wine cuts the 300-byte Unix name "
                    "it makes for them to 255 bytes"},

        // Counts and sizes far beyond the archive.
        HostileCase{"a directory count of 2^31 - 1 in a short archive",
                    BigEndianLong(Largest) + std::string(12, '\0') +
                        "\x01"
                        "A"
                        "\x01"
                        "B" +
                        std::string(4096, '\0'),
                    100,
                    "Runtime error 100 at ReadByte.\r\n",
                    {{"A/", ""}, {"B/", ""}},
                    "Creating directory \r\n"},
        // Every name is recorded, so a small archive of many names must not
        // cost time in the square of their count.
        HostileCase{"200,000 empty names in 200 KB",
                    BigEndianLong(200000) + std::string(12, '\0') + std::string(200000, '\0'),
                    100,
                    "Runtime error 100 at ReadByte.\r\n",
                    {},
                    "\xFE Extracting files...\r\n"},
        HostileCase{"a file count of 2^31 - 1",
                    [] {
                        ArchiveLayout layout;
                        layout.Directories = {{".", {Stored("F", "x")}, Largest}};
                        return BuildArchive(layout);
                    }(),
                    100,
                    "Runtime error 100 at ReadByte.\r\n",
                    {{"F", "x"}},
                    "  Unused     : 0\r\n"},
        HostileCase{"a stored size of 2^31 - 1 keeps the whole blocks read",
                    OneDirectory(".", {Sized(Stored("F", Big), Largest)}),
                    100,
                    "Extracting .\\F... Runtime error 100 at ReadBlock.\r\n",
                    {{"F", Big.substr(0, 20480)}}},
        HostileCase{"a negative compressed size reads nothing",
                    OneDirectory(".", {Sized(Compressed("C", RawChunk("abc"), 10), {}, -1)}),
                    0,
                    Complete,
                    {{"C", ""}}},

        // Chunk streams that go on past the end of the archive.
        HostileCase{
            "a compressed size of 2^31 - 1: chunks up to the archive's end",
            OneDirectory(".", {Sized(Compressed("C", RawChunk("abc") + CompressedChunk(Hello), 20),
                                     {}, Largest)}),
            100,
            "  Decompressing... Runtime error 100 at ReadByte.\r\n",
            {{"C", "abc" + Hello}},
            "  compressed size  : 2147483647\r\n"},
        HostileCase{
            "a raw chunk longer than the rest of the archive",
            OneDirectory(".", {Compressed("C", RawChunk("ok") + Hex("FF FF") + "short", 20)}),
            100,
            "  Decompressing... Runtime error 100 at ReadBlock.\r\n",
            {{"C", "ok"}},
            "  compressed size  : 11\r\n"},
        HostileCase{
            "a compressed chunk longer than the rest of the archive",
            OneDirectory(".",
                         {Compressed("C", Hex("7F FF FF") + "abcdefgh" + Hex("FF") + "i", 20)}),
            100,
            "  Decompressing... Runtime error 100 at ReadByte.\r\n",
            {{"C", "abcdefghi"}},
            "  compressed size  : 13\r\n"}));

// A directory name that is an absolute path into the folder beside the
// working directory, with either separator.
TEST(HostileNames, AbsolutePathsReachNothing) {
    for (char separator : {'/', '\\'}) {
        Extraction run;
        std::string outside = run.Scratch.Path() + "/OUT";
        std::replace(outside.begin(), outside.end(), '/', separator);
        const std::string archive = OneStoredFile(outside, "F");
        Extract(run, archive);
        EXPECT_EQ(run.Result.ExitStatus, 5);
        EXPECT_TRUE(run.Result.Output.ends_with(Refused(outside + "\\F")));
        EXPECT_TRUE(run.Tree.empty());
        EXPECT_EQ(run.Outside, (Tree{{"TEST.ARC", archive}}));
    }
}

// An entry that names the run's own archive or log, by its name or by
// another name made before the run: refused before a byte of either
// changes. The run is in the archive's folder, on "TEST.ARC".
struct OwnFileCase {
    const char* What;
    std::string Name;                             // the entry's, in "."
    std::function<void(const TempDir&)> Prepare;  // the other name, if any
    bool SymbolicLink = false;                    // Wine shows a symbolic link as a plain file
};

void PrintTo(const OwnFileCase& c, std::ostream* os) { *os << c.What; }

class RunsOwnFiles : public testing::TestWithParam<OwnFileCase> {};

TEST_P(RunsOwnFiles, AreNeverOverwritten) {
    const OwnFileCase& c = GetParam();
    if (c.SymbolicLink) KALDEREX_SKIP_ON(Windows, "Wine shows a symbolic link as a plain file");
    TempDir dir;
    const std::string archive = OneStoredFile(".", c.Name);
    WriteFile(dir / "TEST.ARC", archive);
    if (c.Prepare) c.Prepare(dir);
    Tree expected = ListTree(dir.Path());
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"});
    const std::string log = ReadFile(dir / "KALDEREX.LOG");
    EXPECT_EQ(run.ExitStatus, 5);
    EXPECT_TRUE(run.Output.ends_with(Refused(".\\" + c.Name))) << run.Output;
    EXPECT_TRUE(log.ends_with("Extracting .\\" + c.Name + "... ")) << log;
    // Nothing changed but the log.
    expected["KALDEREX.LOG"] = log;
    EXPECT_EQ(ListTree(dir.Path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RunsOwnFiles,
    testing::Values(
        OwnFileCase{"the archive by its name", "TEST.ARC", {}},
        OwnFileCase{"the log by its name", "KALDEREX.LOG", {}},
        OwnFileCase{"a symbolic link to the archive", "ALIAS",
                    [](const TempDir& dir) {
                        ASSERT_EQ(::symlink("TEST.ARC", (dir / "ALIAS").c_str()), 0);
                    },
                    true},
        OwnFileCase{"a hard link to the archive", "ARCHIVE",
                    [](const TempDir& dir) {
                        ASSERT_EQ(::link((dir / "TEST.ARC").c_str(), (dir / "ARCHIVE").c_str()), 0);
                    }},
        OwnFileCase{"a symbolic link to the log the run makes", "JOURNAL",
                    [](const TempDir& dir) {
                        ASSERT_EQ(::symlink("KALDEREX.LOG", (dir / "JOURNAL").c_str()), 0);
                    },
                    true}));

// The first byte of text that a terminal would take as a control: any C0
// byte but CR and LF, DEL, a C1 code point, or text that is not UTF-8.
// npos when there is none.
std::size_t FirstControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) return i;
            ++i;
            continue;
        }
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return i;
        char32_t point = byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return i;
            point = (point << 6) | (next & 0x3F);
        }
        if (point >= 0x80 && point <= 0x9F) return i;
        i += length;
    }
    return std::string::npos;
}

TEST(HostileNames, ReachATerminalOnlyAsGlyphs) {
    // ESC sequences (colour, OSC title), CSI, DCS, OSC and ST as single C1
    // bytes, DEL and other C0 bytes; a zero byte ends the name on disk.
    const std::string directory =
        "\x1B[31mRED\x9B"
        "2J\x90q\x9D"
        "0;t\x9C\x7F\x01\x1F";
    const std::string name =
        "\x1B]0;x\x0E\x0F\x9B"
        "6n\0more"s;
    const std::string shownDirectory =
        "\u2190[31mRED\u00A2"
        "2J\u00C9q\u00A5"
        "0;t\u00A3\u2302\u263A\u25BC";
    const std::string shownName =
        "\u2190]0;x\u266B\u263C\u00A2"
        "6n more";
    // Windows cannot hold control bytes in a name: the directory is passed
    // over and the file refused, after the console has shown both names.
    const bool windows = TestedHost() == ToolHost::Windows;
    const std::string result = windows ? "Runtime error 005 at OpenOutput." : "finished";
    Extraction run;
    Extract(run, OneStoredFile(directory, name), {.Terminal = true});
    EXPECT_EQ(run.Result.ExitStatus, windows ? 5 : 0);
    const std::string& out = run.Result.Output;
    EXPECT_EQ(FirstControl(out), std::string::npos) << out.substr(FirstControl(out));
    EXPECT_NE(out.find("Creating directory " + shownDirectory + "\r\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find("Extracting " + shownDirectory + "\\" + shownName + "... " + result + "\r\n"),
        std::string::npos)
        << out;
    // The log keeps the bytes; on disk bytes above 0x7F become their glyphs.
    EXPECT_NE(run.Log.find("Extracting " + directory + "\\" + name + "... " +
                           (windows ? "" : "finished\r\n")),
              std::string::npos);
    const std::string onDisk =
        "\x1B[31mRED\u00A2"
        "2J\u00C9q\u00A5"
        "0;t\u00A3\x7F\x01\x1F";
    EXPECT_EQ(run.Tree, windows ? Tree{}
                                : (Tree{{onDisk + "/", ""},
                                        {onDisk + "/\x1B]0;x\x0E\x0F\u00A2"
                                                  "6n",
                                         "x"}}));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool UnderAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// A compressed size of 2^31 - 1 over more than 2 GiB of empty chunks (a
// sparse archive of zeros: each chunk header 00 00 has no payload). The
// count of bytes read reaches the size after 2^30 chunks and the loop ends
// there: a count that wrapped at 2^31 would read on to the archive's end.
TEST(HostileSizes, ACompressedSizeNear2To31EndsAtItsCount) {
    if (UnderAddressSanitizer) GTEST_SKIP() << "2^30 chunks take minutes under the sanitizer";
    const EntryLayout entry = Sized(Compressed("C", "", 0), {}, Largest);
    ArchiveLayout layout;
    layout.Directories = {{".", {entry}}};
    const std::string tables = BuildArchive(layout);
    TempDir dir;
    WriteFile(dir / "TEST.ARC", tables);
    const auto zeros = std::int64_t{3} << 30;  // past the count, and more
    ASSERT_EQ(::truncate((dir / "TEST.ARC").c_str(), static_cast<off_t>(tables.size()) + zeros), 0);
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.TimeoutSeconds = 240});
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(run.Output.ends_with(Complete));
    EXPECT_NE(ReadFile(dir / "KALDEREX.LOG")
                  .find(Lines({"  Bytes written    : 0", "  Bytes read       : 2147483648"})),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir / "C"), "");
}

// CR, LF, backspace and bell in a name or in the parameter are shown as
// their glyphs, so a name cannot move the cursor to hide itself behind
// another ("EVIL.EXE", CR, "README.TXT" shows both); the tool's own line
// ends stay controls. The log keeps the raw bytes.
TEST(HostileNames, ShowTheirControlsAsGlyphsOnATerminal) {
    KALDEREX_SKIP_ON(Windows, "Windows names cannot hold CR or backspace (the parameter's file)");
    const std::string directory = "EVIL.EXE\rREADME.TXT";
    const std::string name = "A\bB\aC\nD";
    const std::string parameter = "X\rY\b.ARC";
    auto shown = [](const std::string& text) {
        std::string glyphs;
        for (char c : text) text::AppendGlyphUtf8(glyphs, static_cast<unsigned char>(c));
        return glyphs;
    };
    ASSERT_EQ(shown("\r\b\a\n"), "\u266A\u25D8\u2022\u25D9");
    TempDir dir;
    WriteFile(dir / parameter, OneStoredFile(directory, name));
    RunResult run = RunKalderex(dir.Path(), {parameter}, {.Terminal = true});
    EXPECT_EQ(run.ExitStatus, 0);
    const std::string& out = run.Output;
    EXPECT_EQ(FirstControl(out), std::string::npos) << out.substr(FirstControl(out));
    for (std::size_t at = out.find_first_of("\r\n"); at != std::string::npos;
         at = out.find_first_of("\r\n", at + 2)) {
        ASSERT_EQ(out.compare(at, 2, "\r\n"), 0) << "a lone control at " << at;
    }
    const std::string square = "\u25A0";
    EXPECT_NE(out.find(square + " Opening " + shown(parameter) + "... successful\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Creating directory " + shown(directory) + "\r\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Extracting " + shown(directory + "\\" + name) + "... finished\r\n"),
              std::string::npos)
        << out;
    const std::string log = ReadFile(dir / "KALDEREX.LOG");
    EXPECT_NE(log.find("\xFE Opening " + parameter + "... successful\r\n"), std::string::npos);
    EXPECT_NE(log.find("Creating directory " + directory + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("Extracting " + directory + "\\" + name + "... finished\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir / (directory + "/" + name)), "x");
}

// Standard output redirected into a file that the run would then write: an
// entry's (refused like the archive and the log, the transcript whole) or
// the log's (refused before it empties the transcript). The file is named
// by its own name, by another (a hard link) or through a symbolic link.
TEST(HostileNames, TheFileStandardOutputWritesIsRefused) {
    KALDEREX_SKIP_ON(Windows,
                     "Wine gives no file identity for standard output redirected into a Unix file");
    const std::string archive = OneDirectory(".", {Stored("README.TXT", "the entry's text")});
    // Each case: the file, and how the transcript begins and ends.
    struct Case {
        std::string Target, Start, End;
    };
    for (const Case& c :
         {Case{"README.TXT", ConsoleBanner() + RunStart(), Refused(".\\README.TXT")},
          Case{"KALDEREX.LOG", ConsoleBanner(), RuntimeError(5, "OpenLog")}}) {
        const std::string& target = c.Target;
        for (const std::string plant : {"", "hard link", "symbolic link"}) {
            SCOPED_TRACE(target + ", " + (plant.empty() ? "by its name" : plant));
            Extraction run;
            const std::string into = plant.empty() ? target : "TRANSCRIPT";
            Extract(run, archive, {.Prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + into}},
                    [&](const std::string& work) {
                        if (plant.empty()) return;
                        WriteFile(work + "/TRANSCRIPT", "");
                        const std::string from = work + "/TRANSCRIPT", to = work + "/" + target;
                        ASSERT_EQ(plant == "hard link" ? ::link(from.c_str(), to.c_str())
                                                       : ::symlink("TRANSCRIPT", to.c_str()),
                                  0);
                    });
            EXPECT_EQ(run.Result.ExitStatus, 5);
            EXPECT_EQ(run.Result.Output, "");
            const std::string transcript = into == "KALDEREX.LOG" ? run.Log : run.Tree.at(into);
            EXPECT_TRUE(transcript.starts_with(c.Start)) << transcript;
            EXPECT_TRUE(transcript.ends_with(c.End)) << transcript;
            // The log is refused before the run reads anything.
            if (target == "KALDEREX.LOG") {
                EXPECT_EQ(transcript, c.Start + c.End);
            }
            EXPECT_EQ(run.Outside, (Tree{{"TEST.ARC", archive}}));
        }
    }
}

}  // namespace
}  // namespace kalderex
