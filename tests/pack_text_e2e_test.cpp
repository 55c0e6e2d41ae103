// Texts for translators: --utf8 stores a UTF-8 text as code page 437
// exactly, or names the file, line, column and character it cannot store;
// without it the bytes go in as they are, with a warning where UTF-8 text
// takes the place of text that was not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::Stored;

// Makes the parent levels first, so a row can place a file in a folder that does not exist yet.
// The path must have a parent part, as every path built from a scratch folder does.
void Write(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFile(path, content);
}

std::string Shown(const std::string& path) { return test::ShownPath(path); }

// The whole line expected on standard error, newline included, compared exactly: a change to the
// tool's wording must be made here too. Pass false for replaces when the text is a new entry,
// since then there is no older entry to speak of.
std::string Warning(const std::string& path, bool replaces) {
    return "kalderex-pack: warning: " + Shown(path) +
           " is UTF-8 text with characters beyond ASCII" +
           (replaces ? ", and the entry it replaces is not" : "") +
           ": the game shows its bytes as code page 437 (--utf8 " + Shown(path) +
           " stores it as code page 437)\n";
}

// DATA\SHIPS.TXT in code page 437 ("Caf\x82", stored), DATA\ASCII.TXT,
// and DATA\UTF8.TXT, whose bytes are UTF-8 text already.
const std::string Texts =
    test::BuildArchive({{{"DATA",
                          {Stored("SHIPS.TXT", "Caf\x82\r\n"), Stored("ASCII.TXT", "plain\r\n"),
                           Stored("UTF8.TXT", "Caf\xC3\xA9\r\n")}}}});

// One row: Change edits the extracted folder, Options go to the patch run, and Output and Errors
// must match in full, not in part.
struct TextCase {
    const char* What;
    // Null leaves the folder just as it was extracted.
    std::function<void(const std::string& folder)> Change;
    std::vector<std::string> Options;
    int ExitStatus;
    std::string Output;
    std::string Errors;
    test::Tree Extracted;  // empty: nothing written
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.What; }

// What Texts extracts to, so the two must be changed together. A directory is a key ending in a
// slash with empty content.
const test::Tree TextsTree = {{"DATA/", ""},
                              {"DATA/SHIPS.TXT", "Caf\x82\r\n"},
                              {"DATA/ASCII.TXT", "plain\r\n"},
                              {"DATA/UTF8.TXT", "Caf\xC3\xA9\r\n"}};

// Works on a copy, so rows do not affect each other. A path that TextsTree lacks is added, which
// the row for NEW.TXT relies on.
test::Tree With(const std::string& path, const std::string& content) {
    test::Tree tree = TextsTree;
    tree[path] = content;
    return tree;
}

std::vector<TextCase> Cases() {
    return {
        {"--utf8 stores UTF-8 text as code page 437, its byte-order mark dropped",
         [](const std::string& f) {
             // The mark stands in a literal of its own because C is a hex digit: "\xBFCaf" would
             // be read as one oversized escape. The 21 bytes written become 14: the mark's 3 go,
             // the two accented letters shrink from 2 to 1 each, and the smiley from 3 to 1
             // (0x01). The tab stays a tab.
             Write(f + "/DATA/SHIPS.TXT",
                   "\xEF\xBB\xBF"
                   "Caf\xC3\xA9 \xE2\x98\xBA\t\xC3\x84rger\r\n");
         },
         {"--utf8", "DATA/SHIPS.TXT"},
         0,
         "DATA\\SHIPS.TXT: stored, 14 bytes\n1 entry replaced, 2 kept, 0 files left out\n",
         "",
         With("DATA/SHIPS.TXT", "Caf\x82 \x01\t\x8Erger\r\n")},
        {"--utf8 on a text that is ASCII changes nothing",
         nullptr,
         {"--utf8", "*/ASCII.TXT"},
         0,
         "0 entries replaced, 3 kept, 0 files left out\n",
         "",
         TextsTree},
        {"--utf8 on code page 437 bytes names the byte that is not UTF-8",
         nullptr,
         {"--utf8", "*.TXT"},
         2,
         "",
         "kalderex-pack: " + Shown("DATA/SHIPS.TXT") +
             ": line 1, column 4: byte 0x82 is not UTF-8\n",
         {}},
        {"--utf8 names every file with a character code page 437 lacks",
         [](const std::string& f) {
             Write(f + "/DATA/SHIPS.TXT", "one\r\ntwo\r\n5 \xE2\x82\xAC\r\n");
             // Both quotation marks lack a code page 437 form, but only the first is expected in
             // the message: one per file. This file is also reported before SHIPS.TXT, although
             // the archive holds it second.
             Write(f + "/DATA/ASCII.TXT", "\xE2\x80\x9Cquoted\xE2\x80\x9D\n");
         },
         {"--utf8", "DATA/*"},
         2,
         "",
         "kalderex-pack: " + Shown("DATA/ASCII.TXT") +
             ": line 1, column 1: '\xE2\x80\x9C' (U+201C) has no code page 437 form\n"
             "kalderex-pack: " +
             Shown("DATA/SHIPS.TXT") +
             ": line 3, column 3: '\xE2\x82\xAC' (U+20AC) has no code page 437 form\n",
         {}},
        {"without --utf8, UTF-8 text in the place of other text goes in as it is, with a "
         "warning",
         [](const std::string& f) { Write(f + "/DATA/SHIPS.TXT", "Caf\xC3\xA9!\r\n"); },
         {},
         0,
         "DATA\\SHIPS.TXT: stored, 8 bytes\n1 entry replaced, 2 kept, 0 files left out\n",
         Warning("DATA/SHIPS.TXT", true),
         With("DATA/SHIPS.TXT", "Caf\xC3\xA9!\r\n")},
        {"no warning where the text was UTF-8 already, nor for ASCII",
         [](const std::string& f) {
             // The added "!" makes the bytes differ from the entry's; otherwise it would count as
             // kept and the row would show nothing about warnings.
             Write(f + "/DATA/UTF8.TXT", "Caf\xC3\xA9!\r\n");
             Write(f + "/DATA/ASCII.TXT", "plain!\r\n");
         },
         {},
         0,
         "DATA\\ASCII.TXT: stored, 8 bytes\nDATA\\UTF8.TXT: stored, 8 bytes\n"
         "2 entries replaced, 1 kept, 0 files left out\n",
         "",
         [] {
             // With changes a single path, so the second file is set by hand.
             test::Tree tree = With("DATA/UTF8.TXT", "Caf\xC3\xA9!\r\n");
             tree["DATA/ASCII.TXT"] = "plain!\r\n";
             return tree;
         }()},
        {"a new UTF-8 text gets the warning too",
         [](const std::string& f) { Write(f + "/DATA/NEW.TXT", "\xC3\x9F"); },
         {},
         0,
         "DATA\\NEW.TXT: added, stored, 2 bytes\n0 entries replaced, 1 added, 3 kept, 0 files left "
         "out\n",
         Warning("DATA/NEW.TXT", false),
         With("DATA/NEW.TXT", "\xC3\x9F")},
    };
}

class TextCases : public testing::TestWithParam<TextCase> {};

// Each row starts from a fresh extraction of Texts, so files that Change does not touch equal
// their entries and are counted as kept.
TEST_P(TextCases, StoreTextAsCodePage437OnlyWhenAsked) {
    const TextCase& c = GetParam();
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Texts);
    // Calling an empty std::function would throw, hence the test.
    if (c.Change) c.Change(scratch.Folder());
    const test::RunResult run = test::PatchRun(scratch, c.Options);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.Errors, c.Errors);
    if (c.Extracted.empty()) {
        // A refused run must leave only the original archive and the work folder: no new archive
        // and no partial one.
        EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"ORIG.ARC", "work"}));
    } else {
        // The new archive is extracted again, so the check covers the stored bytes and not just
        // the report.
        EXPECT_EQ(test::ExtractedTree(scratch.New()), c.Extracted);
    }
}

// Rows are named by their index, so inserting one renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Table, TextCases, testing::ValuesIn(Cases()));

// A text of several of the encoder's segments, its characters of two and
// three bytes cut between them wherever they fall, goes in exactly, in the
// fresh form and in the place of a compressed entry.
TEST(TextForms, ALongTextIsStoredExactlyWhereverItsSegmentsEnd) {
    std::string utf8;
    std::string cp437;
    for (int i = 0; utf8.size() < (std::size_t{3} << 19); ++i) {
        utf8 += "line " + std::to_string(i) + ": Caf\xC3\xA9 \xE2\x98\xBA \xE2\x95\x90\r\n";
        cp437 += "line " + std::to_string(i) + ": Caf\x82 \x01 \xCD\r\n";
    }
    test::PackScratch scratch;
    // No extraction creates the folder for a fresh pack.
    fs::create_directories(scratch.Folder());
    test::WriteFile(scratch.Folder() + "/LONG.TXT", utf8);
    const test::RunResult fresh = test::FreshRun(scratch, {"--utf8", "LONG.TXT"});
    ASSERT_EQ(fresh.ExitStatus, 0) << fresh.Errors;
    // Compared whole: a difference of megabytes is no use to print.
    EXPECT_TRUE(test::ExtractedTree(scratch.New()) == (test::Tree{{"LONG.TXT", cp437}}));

    test::PackScratch patch;
    // The entry to be replaced is compressed and decodes to the single byte "x", so the long text
    // is sure to differ from it.
    test::ExtractOriginal(
        patch, test::OneDirectory(".", {test::Compressed("LONG.TXT", test::PackStream("x"), 1)}));
    test::WriteFile(patch.Folder() + "/LONG.TXT", utf8);
    const test::RunResult patched = test::PatchRun(patch, {"--utf8", "*.TXT", "--threads", "4"});
    ASSERT_EQ(patched.ExitStatus, 0) << patched.Errors;
    EXPECT_TRUE(test::ExtractedTree(patch.New()) == (test::Tree{{"LONG.TXT", cp437}}));
    // The same folder again: the text as code page 437 is the entry's (the
    // first entry's stream lies there unread).
    test::WriteFile(patch.Scratch / "ORIG.ARC", patch.New());
    // The folder still holds UTF-8 while the entry now holds code page 437, so "1 kept" shows that
    // the comparison uses the converted text.
    const test::RunResult again = test::PatchRun(patch, {"--utf8", "*.TXT", "--force"});
    EXPECT_EQ(again.Output, "0 entries replaced, 1 kept, 0 files left out, " +
                                std::to_string(test::PackStream("x").size()) +
                                " bytes of the original unread\n");
}

}  // namespace
}  // namespace kalderex
