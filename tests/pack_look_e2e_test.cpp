// Looking at an archive without writing: --list tells every directory and
// entry, up to the fault of an archive kalderex would not complete; --test
// decodes every entry and tells its size and CRC-32, or its fault, and ends
// with 0 only where kalderex would end with "complete".
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "format/encode.h"
#include "pack/crc32.h"
#include "report/piece.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

using test::At;
using test::Compressed;
using test::Sized;
using test::Stored;

// Zero-padded lower-case hex, eight digits for any 32-bit value, so a CRC-32 of 0x1a2b is expected
// as 00001a2b; the 16-byte buffer has room for the digits and the terminator. The value comes from
// pack::Crc32 itself, so the rows prove which bytes were summed and how the sum is printed, not
// the algorithm.
std::string Crc(const std::string& content) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", pack::Crc32(0, content));
    return text;
}

std::string Percent(std::size_t compressed, std::size_t size) {
    return CompressionPercentage(static_cast<std::int32_t>(compressed),
                                 static_cast<std::int32_t>(size));
}

// Shared by the archive built in Sample() and by the expected sizes and positions in Cases(), so
// both are derived from the same bytes and no packed length is written down as a literal.
const std::string Stream = test::PackStream(test::Text(900));

// ".": a compressed README.TXT and PATCH.BIN of unknown format, DATA with
// one stored file, and EMPTY with none.
test::ArchiveLayout Sample() {
    // The order fixes where the data lies: README.TXT's stream starts right behind the tables and
    // SHIPS.TXT follows it directly, because PATCH.BIN is listed with 0 bytes at 0 and takes up no
    // room between them.
    return {{{".", {Compressed("README.TXT", Stream, 900), test::Unknown("PATCH.BIN", 96)}},
             {"DATA", {Stored("SHIPS.TXT", "ships")}},
             {"EMPTY", {}}}};
}

std::string Position(std::size_t at) { return std::to_string(at); }

// One row: the archive's bytes, how the tool is called, and what it must answer. Output and Errors
// are compared whole, so a change of wording in the tool needs the same change here.
struct LookCase {
    const char* What;
    std::string Archive;
    std::vector<std::string> Arguments;  // before the archive's name
    // 0 also where entries of unknown format were skipped; 2 once a fault was met.
    int ExitStatus;
    std::string Output;
    std::string Errors;
};

// GoogleTest finds this through the argument's namespace and names the row by it; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const LookCase& c, std::ostream* os) { *os << c.What; }

std::vector<LookCase> Cases() {
    const std::string sample = test::BuildArchive(Sample());
    // The length of the header and tables together, and so the position of the first entry's data.
    const std::size_t tables = test::TablesSize(Sample());
    // Has no newline at its end, since two rows continue it with different text.
    const std::string readme = ".\\README.TXT: compressed, 900 bytes, " +
                               std::to_string(Stream.size()) + " packed (" +
                               Percent(Stream.size(), 900) + "%), at " + Position(tables);
    // SHIPS.TXT is expected at tables + Stream.size(), the first byte behind README.TXT's stream.
    // A directory without entries still gets its line.
    const std::string listed =
        ".: directory, 2 entries\n" + readme +
        "\n.\\PATCH.BIN: FileId 96, 0 bytes, at 0\nDATA: directory, 1 entry\n"
        "DATA\\SHIPS.TXT: stored, 5 bytes, at " +
        Position(tables + Stream.size()) + "\nEMPTY: directory, 0 entries\n";
    // SHIPS.TXT's data runs 3 bytes past the end.
    const std::string cut = sample.substr(0, sample.size() - 3);
    // The tables end inside their second entry.
    const std::string unknown =
        test::OneDirectory(".", {test::Unknown("U1.BIN", 7), test::Unknown("U2.BIN", 7)});
    // Entries of unknown format bring no data, so the archive ends with its tables and cutting 5
    // bytes shortens the last entry's record while U1.BIN stays whole. The position in the
    // expected error is therefore the length of the cut archive.
    const std::string early = unknown.substr(0, unknown.size() - 5);
    // An entry whose path leaves the tree, and one behind it.
    const test::ArchiveLayout leaving = {
        {{".", {Stored("A.TXT", "a"), Stored("..\\X.TXT", "x"), Stored("B.TXT", "b")}}}};
    // The bad path stands in the middle so that the two modes can be told apart: --list ends after
    // A.TXT, while --test counts one fault and still decodes B.TXT.
    const std::string outside = test::BuildArchive(leaving);
    // PATCH.BIN gets a line without a CRC-32 and counts as skipped, not as a fault, so the sample
    // still ends with status 0.
    const std::string tested = ".\\README.TXT: ok, 900 bytes, CRC-32 " + Crc(test::Text(900)) +
                               "\n.\\PATCH.BIN: skipped, unknown entry format (FileId 96)\n"
                               "DATA\\SHIPS.TXT: ok, 5 bytes, CRC-32 " +
                               Crc("ships") + "\n";
    // The sample's content adds up to 900 + 5 = 905 bytes, with nothing from PATCH.BIN. In the cut
    // archive 5 - 3 = 2 bytes of SHIPS.TXT remain, hence an end at tables + Stream.size() + 2. A
    // run of --list that meets a fault prints no summary and explains itself on standard error.
    // With --test an entry's fault is part of the normal output and the summary follows; tables
    // that end early stop it without one.
    return {
        {"--list tells every directory and entry",
         sample,
         {"--list"},
         0,
         listed + "3 directories, 3 entries (1 stored, 1 compressed, 1 of unknown format), 905 "
                  "bytes of content\n",
         ""},
        {"--list --quiet tells the summary alone",
         sample,
         {"--quiet", "--list"},
         0,
         "3 directories, 3 entries (1 stored, 1 compressed, 1 of unknown format), 905 bytes of "
         "content\n",
         ""},
        {"--list stops at data that runs past the end, and says where",
         cut,
         {"--list"},
         2,
         ".: directory, 2 entries\n" + readme +
             "\n.\\PATCH.BIN: FileId 96, 0 bytes, at 0\nDATA: directory, 1 entry\n",
         "kalderex-pack: the archive: entry DATA\\SHIPS.TXT: its data at position " +
             Position(tables + Stream.size()) + " runs past the end of the archive at position " +
             Position(tables + Stream.size() + 2) + "\n"},
        {"--list stops where the tables end early",
         early,
         {"--list"},
         2,
         ".: directory, 2 entries\n.\\U1.BIN: FileId 7, 0 bytes, at 0\n",
         "kalderex-pack: the archive: the archive's tables end early, at position " +
             Position(early.size()) + "\n"},
        {"--list stops at a path kalderex refuses",
         outside,
         {"--list"},
         2,
         ".: directory, 3 entries\n.\\A.TXT: stored, 1 bytes, at " +
             Position(test::TablesSize(leaving)) + "\n",
         "kalderex-pack: the archive: kalderex would refuse the path of entry .\\..\\X.TXT at "
         "position " +
             Position(16 + 2 + 16 + 17 + 5) + "\n"},
        {"--test tells every entry's size and CRC-32",
         sample,
         {"--test"},
         0,
         tested + "3 entries: 2 ok, 1 of unknown format skipped, 0 faults; kalderex would end "
                  "with \"complete\"\n",
         ""},
        {"--test tells the fault of an entry and goes on",
         test::OneDirectory(".", {At(Sized(Stored("A.TXT", ""), 10), 5000), Stored("B.TXT", "b")}),
         {"--test"},
         2,
         ".\\A.TXT: its data at position 5000 runs past the end of the archive at position 5000\n"
         ".\\B.TXT: ok, 1 bytes, CRC-32 " +
             Crc("b") +
             "\n2 entries: 1 ok, 0 of unknown format skipped, 1 fault; kalderex would not end "
             "with \"complete\"\n",
         ""},
        {"--test: a path kalderex refuses is a fault",
         outside,
         {"--quiet", "--test"},
         2,
         ".\\..\\X.TXT: kalderex would refuse this path\n"
         "3 entries: 2 ok, 0 of unknown format skipped, 1 fault; kalderex would not end with "
         "\"complete\"\n",
         ""},
        {"--test stops where the tables end early",
         early,
         {"--test"},
         2,
         ".\\U1.BIN: skipped, unknown entry format (FileId 7)\n",
         "kalderex-pack: the archive: the archive's tables end early, at position " +
             Position(early.size()) + "\n"},
    };
}

class LookCases : public testing::TestWithParam<LookCase> {};

// The expectations are non-fatal, so one failing row shows its status, output and errors together.
TEST_P(LookCases, TellWhatTheArchiveHoldsAndWriteNothing) {
    const LookCase& c = GetParam();
    // A fresh directory for each row, holding nothing but the archive, which lets the last check
    // compare the whole tree.
    test::TempDir scratch;
    test::WriteFile(scratch / "A.ARC", c.Archive);
    // A copy, because the row is const; the archive's name has to come last, behind the options.
    std::vector<std::string> arguments = c.Arguments;
    arguments.push_back("A.ARC");
    const test::RunResult run = test::RunPack(scratch.Path(), arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.Errors, c.Errors);
    // Catches a stray file as well as a change to the archive's own bytes.
    EXPECT_EQ(test::ListTree(scratch.Path()), (test::Tree{{"A.ARC", c.Archive}}));
}

INSTANTIATE_TEST_SUITE_P(Table, LookCases, testing::ValuesIn(Cases()));

// A compressed entry of many megabytes is decoded in runs of its chunks on
// the workers: its size and CRC-32 are the whole content's, on any number
// of threads.
TEST(LookTest, ALargeEntryDecodedInRunsHasTheWholesCrc) {
    // The seed is fixed and the generator's sequence is laid down by the standard, so the content
    // is the same on every run.
    std::mt19937 random(31);
    std::string content(std::size_t{6} << 20, '\0');
    // One random byte in three between runs of 'x' gives the encoder something to shorten while
    // the stream stays large.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = i % 3 == 0 ? static_cast<char>(random()) : 'x';
    const std::vector<unsigned char> stream = EncodeChunkStream(
        std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()), 4);
    test::TempDir scratch;
    test::WriteFile(
        scratch / "A.ARC",
        test::OneDirectory(".", {Compressed("BIG.BIN", std::string(stream.begin(), stream.end()),
                                            static_cast<std::int32_t>(content.size()))}));
    // Both runs are held to the same text, with 6 << 20 = 6291456 bytes and a CRC-32 taken over
    // the content in one go, so sums of separate runs joined wrongly or in the wrong order would
    // show.
    for (const char* threads : {"1", "5"}) {
        const test::RunResult run =
            test::RunPack(scratch.Path(), {"--threads", threads, "--test", "A.ARC"});
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Output, ".\\BIG.BIN: ok, 6291456 bytes, CRC-32 " + Crc(content) +
                                  "\n1 entry: 1 ok, 0 of unknown format skipped, 0 faults; "
                                  "kalderex would end with \"complete\"\n");
    }
}

}  // namespace
}  // namespace kalderex
