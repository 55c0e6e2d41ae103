// The patch form, case by case: which entries a changed folder replaces,
// what stays byte for byte, and what is left out and listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "format/encode.h"
#include "report/piece.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::At;
using test::Compressed;
using test::OneDirectory;
using test::Sized;
using test::Stored;

// Every byte of the new archive up to the original's end is the original's,
// except inside the FileOffset, FileSize and CompressedSize fields.
void ExpectOnlyFieldsRewritten(const std::string& original, const std::string& patched) {
    ASSERT_GE(patched.size(), original.size());
    const std::vector<std::size_t> fields = test::FieldPositions(original);
    for (std::size_t p = 0; p < original.size(); ++p) {
        if (patched[p] == original[p]) continue;
        bool inField = false;
        for (std::size_t field : fields) inField = inField || (p >= field + 4 && p < field + 16);
        EXPECT_TRUE(inField) << "byte " << p << " changed";
    }
}

std::string Percent(const std::string& content) {
    const std::vector<unsigned char> stream = EncodeChunkStream(
        std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()), 1);
    return CompressionPercentage(static_cast<std::int32_t>(stream.size()),
                                 static_cast<std::int32_t>(content.size()));
}

struct PatchCase {
    const char* What;
    std::string Archive;
    std::function<void(const std::string& folder)> Change;
    int ExitStatus;
    std::string Output;
    std::string Errors;
    test::Tree Extracted;  // what kalderex gives back from NEW.ARC; empty: NEW.ARC is ORIG.ARC
    std::vector<std::string> Options = {};
    // Entries come or go, so the tables are written anew: the paths of the
    // entries replaced or removed, every other keeping its data's bytes.
    std::optional<std::set<std::string>> Restructured = std::nullopt;
};

// Every entry of the original but those named is in the new archive, in
// order, with its fields and its data area's bytes as they were (only its
// offset may differ).
void ExpectKeptEntriesUnchanged(const std::string& original, const std::string& patched,
                                const std::set<std::string>& changed) {
    const std::vector<test::ReadEntry> before = test::ReadEntries(original);
    const std::vector<test::ReadEntry> after = test::ReadEntries(patched);
    std::size_t next = 0;
    for (const test::ReadEntry& entry : before) {
        const std::string path = entry.Directory + "\\" + entry.Name;
        if (changed.count(path) != 0) continue;
        while (next < after.size() &&
               (after[next].Directory != entry.Directory || after[next].Name != entry.Name))
            ++next;
        ASSERT_LT(next, after.size()) << path << " is not kept";
        const test::ReadEntry& kept = after[next++];
        EXPECT_EQ(kept.FileId, entry.FileId) << path;
        EXPECT_EQ(kept.FileSize, entry.FileSize) << path;
        EXPECT_EQ(kept.CompressedSize, entry.CompressedSize) << path;
        EXPECT_TRUE(kept.Data == entry.Data) << path;
    }
}

void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.What; }

void Write(const std::string& path, const std::string& content) { test::WriteFile(path, content); }

const std::string Two = OneDirectory(
    ".", {Stored("A.TXT", "alpha"), Compressed("B.TXT", test::PackStream(test::Text(2000)), 2000)});

const std::string LongDirectory(250, 'D');

std::vector<PatchCase> Cases() {
    return {
        {"a changed stored entry stays stored",
         Two,
         [](const std::string& f) { Write(f + "/A.TXT", "ALPHA!"); },
         0,
         ".\\A.TXT: stored, 6 bytes\n1 entry replaced, 1 kept, 0 files left out\n",
         "",
         {{"A.TXT", "ALPHA!"}, {"B.TXT", test::Text(2000)}}},
        {"a changed compressed entry stays compressed",
         Two,
         [](const std::string& f) { Write(f + "/B.TXT", test::Text(3000)); },
         0,
         ".\\B.TXT: compressed, 3000 bytes (" + Percent(test::Text(3000)) +
             "%)\n1 entry replaced, 1 kept, 0 files left out\n",
         "",
         {{"A.TXT", "alpha"}, {"B.TXT", test::Text(3000)}}},
        {"a file removed keeps its entry, and says so",
         Two,
         [](const std::string& f) { fs::remove(f + "/A.TXT"); },
         0,
         "0 entries replaced, 2 kept (1 with no file in the folder), 0 files left out\n",
         "kept, no file in the folder: A.TXT\n",
         {}},
        {"--sync takes out the entry of a file removed",
         Two,
         [](const std::string& f) { fs::remove(f + "/A.TXT"); },
         0,
         ".\\A.TXT: removed\n0 entries replaced, 1 removed, 1 kept, 0 files left out\n",
         "",
         {{"B.TXT", test::Text(2000)}},
         {"--sync"},
         std::set<std::string>{".\\A.TXT"}},
        {"a folder where the file was: the entry is kept, the folder left out",
         Two,
         [](const std::string& f) {
             fs::remove(f + "/A.TXT");
             fs::create_directory(f + "/A.TXT");
         },
         1,
         "0 entries replaced, 2 kept (1 with no file in the folder), 1 file left out\n",
         "in the place of an entry the archive keeps, left out (--sync takes the entry out): "
         "A.TXT\nkept, no file in the folder: A.TXT\n",
         {}},
        {"--sync: a folder where the file was takes the entry's place",
         Two,
         [](const std::string& f) {
             fs::remove(f + "/A.TXT");
             fs::create_directory(f + "/A.TXT");
         },
         0,
         "A.TXT: added, directory\n.\\A.TXT: removed\n"
         "0 entries replaced, 1 removed, 1 kept, 0 files left out\n",
         "",
         {{"A.TXT/", ""}, {"B.TXT", test::Text(2000)}},
         {"--sync"},
         std::set<std::string>{".\\A.TXT"}},
        {"a new file goes in, in a new directory for its folder",
         Two,
         [](const std::string& f) {
             fs::create_directory(f + "/NEW");
             Write(f + "/NEW/C.TXT", "c");
         },
         0,
         "NEW: added, directory\nNEW\\C.TXT: added, stored, 1 bytes\n"
         "0 entries replaced, 1 added, 2 kept, 0 files left out\n",
         "",
         {{"A.TXT", "alpha"}, {"B.TXT", test::Text(2000)}, {"NEW/", ""}, {"NEW/C.TXT", "c"}},
         {},
         std::set<std::string>{}},
        {"--no-add leaves a new file out, and says the default adds it",
         Two,
         [](const std::string& f) {
             fs::create_directory(f + "/NEW");
             Write(f + "/NEW/C.TXT", "c");
         },
         1,
         "0 entries replaced, 2 kept, 1 file left out\n",
         "not in the archive (added without --no-add): " + test::ShownPath("NEW/C.TXT") + "\n",
         {},
         {"--no-add"}},
        {"of two entries of one path the last decides: unchanged",
         OneDirectory(".", {Stored("A.TXT", "one"), Stored("A.TXT", "two")}),
         nullptr,
         0,
         "0 entries replaced, 2 kept, 0 files left out\n",
         "",
         {}},
        {"of two entries of one path the last decides: both replaced",
         OneDirectory(".", {Stored("A.TXT", "one"), Stored("A.TXT", "two")}),
         [](const std::string& f) { Write(f + "/A.TXT", "three"); },
         0,
         ".\\A.TXT: stored, 5 bytes\n.\\A.TXT: stored, 5 bytes\n"
         "2 entries replaced, 0 kept, 0 files left out\n",
         "",
         {{"A.TXT", "three"}}},
        {"a file of an unknown-format entry is left out",
         OneDirectory(".", {test::Unknown("P.BIN", 96), Stored("A.TXT", "a")}),
         [](const std::string& f) { Write(f + "/P.BIN", "patch"); },
         1,
         "0 entries replaced, 2 kept, 1 file left out\n",
         "unknown entry format, not replaced: P.BIN\n",
         {}},
        {"entries sharing a data area: only the changed one moves",
         OneDirectory(
             ".", {Stored("A.TXT", "share"), At(Sized(Stored("B.TXT", ""), 5),
                                                test::DataBehindTables(Stored("A.TXT", "")) + 22)}),
         [](const std::string& f) { Write(f + "/A.TXT", "mine"); },
         0,
         ".\\A.TXT: stored, 4 bytes\n1 entry replaced, 1 kept, 0 files left out\n",
         "",
         {{"A.TXT", "mine"}, {"B.TXT", "share"}}},
        {"a kept entry of 0 bytes at a field that is rewritten",
         // B.TXT reads nothing, at A.TXT's FileSize in the table.
         OneDirectory(".", {Stored("A.TXT", "alpha"), At(Sized(Stored("B.TXT", ""), 0), 48)}),
         [](const std::string& f) { Write(f + "/A.TXT", "ALPHA"); },
         0,
         ".\\A.TXT: stored, 5 bytes\n1 entry replaced, 1 kept, 0 files left out\n",
         "",
         {{"A.TXT", "ALPHA"}, {"B.TXT", ""}}},
        {"a compressed entry without a stream holds nothing: a file with bytes replaces it",
         OneDirectory(".", {Sized(Compressed("N.TXT", "", 0), 0, -1), Stored("A.TXT", "a")}),
         [](const std::string& f) { Write(f + "/N.TXT", "n"); },
         0,
         ".\\N.TXT: compressed, 1 bytes (" + Percent("n") +
             "%)\n1 entry replaced, 1 kept, 0 files left out\n",
         "",
         {{"N.TXT", "n"}, {"A.TXT", "a"}}},
        {"a compressed entry with a stream of 0 bytes holds nothing: a file with bytes replaces it",
         OneDirectory(".", {Sized(Compressed("N.TXT", "", 0), 0, 0)}),
         [](const std::string& f) { Write(f + "/N.TXT", "n"); },
         0,
         ".\\N.TXT: compressed, 1 bytes (" + Percent("n") +
             "%)\n1 entry replaced, 0 kept, 0 files left out\n",
         "",
         {{"N.TXT", "n"}}},
        {"a stored entry of no bytes that points past the end reads nothing: kept",
         OneDirectory(".", {At(Sized(Stored("E.TXT", ""), -5), 5000), Stored("A.TXT", "a")}),
         nullptr,
         0,
         "0 entries replaced, 2 kept, 0 files left out\n",
         "",
         {}},
        {"a compressed entry without a stream and its empty file: kept",
         OneDirectory(".", {Sized(Compressed("N.TXT", "", 0), 0, -1)}),
         nullptr,
         0,
         "0 entries replaced, 1 kept, 0 files left out\n",
         "",
         {}},
        {"two names cut to the same 255 bytes are one file",
         OneDirectory(LongDirectory, {Stored("ABCDEFG", "1"), Stored("ABCDXYZ", "2")}),
         [](const std::string& f) { Write(f + "/" + LongDirectory + "/ABCD", "new"); },
         0,
         LongDirectory + "\\ABCD: stored, 3 bytes\n" + LongDirectory +
             "\\ABCD: stored, 3 bytes\n2 entries replaced, 0 kept, 0 files left out\n",
         "",
         {{LongDirectory + "/", ""}, {LongDirectory + "/ABCD", "new"}}},
        {"'D\\\\E' and 'D\\.\\E' are one directory",
         test::BuildArchive(
             {{{"D\\\\E", {Stored("M.TXT", "1")}}, {"D\\.\\E", {Stored("M.TXT", "2")}}}}),
         [](const std::string& f) { Write(f + "/D/E/M.TXT", "3"); },
         0,
         "D\\\\E\\M.TXT: stored, 1 bytes\nD\\.\\E\\M.TXT: stored, 1 bytes\n"
         "2 entries replaced, 0 kept, 0 files left out\n",
         "",
         {{"D/", ""}, {"D/E/", ""}, {"D/E/M.TXT", "3"}}},
    };
}

class PatchCases : public testing::TestWithParam<PatchCase> {};

TEST_P(PatchCases, ReplaceWhatChangedAndKeepEveryOtherByte) {
    const PatchCase& c = GetParam();
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, c.Archive);
    if (c.Change) c.Change(scratch.Folder());
    const test::Tree folder = test::ListTree(scratch.Folder());
    const test::RunResult run = test::PatchRun(scratch, c.Options);
    // The original and the folder are only read.
    EXPECT_EQ(test::ListTree(scratch.Folder()), folder);
    EXPECT_TRUE(test::ReadFile(scratch.Scratch / "ORIG.ARC") == scratch.Original);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.Errors, c.Errors);
    const std::string patched = scratch.New();
    if (c.Extracted.empty()) {
        EXPECT_TRUE(patched == scratch.Original);
    } else {
        if (c.Restructured) {
            ExpectKeptEntriesUnchanged(scratch.Original, patched, *c.Restructured);
        } else {
            ExpectOnlyFieldsRewritten(scratch.Original, patched);
        }
        EXPECT_EQ(test::ExtractedTree(patched), c.Extracted);
    }
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "ORIG.ARC", "work"}));
}

INSTANTIATE_TEST_SUITE_P(Table, PatchCases, testing::ValuesIn(Cases()));

// On a host that ignores case, 'A.TXT' and 'a.txt' are one file, which the
// last of them decides; elsewhere they are two.
TEST(PatchCase, NamesEqualButForCaseFollowTheHost) {
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, OneDirectory(".", {Stored("A.TXT", "1"), Stored("a.txt", "2")}));
    Write(scratch.Folder() + "/a.txt", "3");
    const test::RunResult run = test::PatchRun(scratch);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    if (test::TestedHost() == test::ToolHost::Windows) {
        EXPECT_EQ(run.Output,
                  ".\\A.TXT: stored, 1 bytes\n.\\a.txt: stored, 1 bytes\n"
                  "2 entries replaced, 0 kept, 0 files left out\n");
        EXPECT_EQ(test::ExtractedTree(scratch.New()), (test::Tree{{"A.TXT", "3"}}));
    } else {
        EXPECT_EQ(run.Output,
                  ".\\a.txt: stored, 1 bytes\n1 entry replaced, 1 kept, 0 files left out\n");
        EXPECT_EQ(test::ExtractedTree(scratch.New()), (test::Tree{{"A.TXT", "1"}, {"a.txt", "3"}}));
    }
}

// The rename replaces a link at NEW.ARC: what it led to stays as it was.
TEST(PatchCase, ALinkAtNewArcIsReplacedNotWrittenThrough) {
    KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as files");
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Two);
    test::WriteFile(scratch.Scratch / "KEEP", "kept");
    fs::create_symlink("KEEP", scratch.Scratch / "NEW.ARC");
    Write(scratch.Folder() + "/A.TXT", "changed");
    ASSERT_EQ(test::PatchRun(scratch).ExitStatus, 0);
    EXPECT_EQ(test::ReadFile(scratch.Scratch / "KEEP"), "kept");
    EXPECT_FALSE(fs::is_symlink(scratch.Scratch / "NEW.ARC"));
    EXPECT_EQ(test::ExtractedTree(scratch.New()),
              (test::Tree{{"A.TXT", "changed"}, {"B.TXT", test::Text(2000)}}));
}

// What the fresh form takes from a folder: a link to a file inside it, under
// the link's name, however the link gets there (through the folder's own
// path from outside too); not a FIFO, a link that leads out or to a
// directory, nor the top-level log (which is passed over without a word).
TEST(FreshCase, TakesLinksToFilesInsideAndListsWhatItLeavesOut) {
    KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as files; FIFOs");
    test::PackScratch scratch;
    fs::create_directories(scratch.Folder() + "/SUB");
    Write(scratch.Folder() + "/SUB/A.TXT", "alpha");
    Write(scratch.Folder() + "/KALDEREX.LOG", "log");
    Write(scratch.Folder() + "/SUB/KALDEREX.LOG", "a file like any other");
    Write(scratch.Scratch / "OUTSIDE", "secret");
    fs::create_symlink("SUB/A.TXT", scratch.Folder() + "/ALIAS");
    fs::create_symlink(scratch.Folder() + "/SUB/A.TXT", scratch.Folder() + "/ABSOLUTE");
    fs::create_symlink("../../work/SUB/A.TXT", scratch.Folder() + "/SUB/ROUND");
    fs::create_symlink("../OUTSIDE", scratch.Folder() + "/OUT");
    fs::create_symlink(scratch.Scratch / "OUTSIDE", scratch.Folder() + "/OUT_ABSOLUTE");
    fs::create_symlink("SUB", scratch.Folder() + "/DIRLINK");
    ASSERT_EQ(::mkfifo((scratch.Folder() + "/FIFO").c_str(), 0666), 0);
    const test::RunResult run = test::FreshRun(scratch);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output,
              ".\\ABSOLUTE: stored, 5 bytes\n.\\ALIAS: stored, 5 bytes\n"
              "SUB\\A.TXT: stored, 5 bytes\nSUB\\KALDEREX.LOG: stored, 21 bytes\n"
              "SUB\\ROUND: stored, 5 bytes\n5 entries written, 0 kept, 4 files left out\n");
    EXPECT_EQ(run.Errors,
              "link that does not lead to a file in the folder, left out: DIRLINK\n"
              "not a regular file, left out: FIFO\n"
              "link that does not lead to a file in the folder, left out: OUT\n"
              "link that does not lead to a file in the folder, left out: OUT_ABSOLUTE\n");
    EXPECT_EQ(test::ExtractedTree(scratch.New()),
              (test::Tree{{"ABSOLUTE", "alpha"},
                          {"ALIAS", "alpha"},
                          {"SUB/", ""},
                          {"SUB/A.TXT", "alpha"},
                          {"SUB/KALDEREX.LOG", "a file like any other"},
                          {"SUB/ROUND", "alpha"}}));
}

// Only the top-level regular file KALDEREX.LOG is the log: anything else at
// that name or below it is left out and listed (kalderex writes its log
// there and cannot write below it), an empty directory as itself.
TEST(FreshCase, WhatStandsAtTheLogsNameIsListed) {
    test::PackScratch scratch;
    fs::create_directories(scratch.Folder() + "/KALDEREX.LOG/EMPTY");
    fs::create_directories(scratch.Folder() + "/KALDEREX.LOG/SUB");
    Write(scratch.Folder() + "/KALDEREX.LOG/A.TXT", "a");
    Write(scratch.Folder() + "/KALDEREX.LOG/SUB/B.TXT", "b");
    Write(scratch.Folder() + "/C.TXT", "c");
    const test::RunResult run = test::FreshRun(scratch);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output, ".\\C.TXT: stored, 1 bytes\n1 entry written, 0 kept, 3 files left out\n");
    EXPECT_EQ(
        run.Errors,
        "where kalderex writes its log, left out: " + test::ShownPath("KALDEREX.LOG/A.TXT") +
            "\nwhere kalderex writes its log, left out: " + test::ShownPath("KALDEREX.LOG/EMPTY") +
            "\nwhere kalderex writes its log, left out: " +
            test::ShownPath("KALDEREX.LOG/SUB/B.TXT") + "\n");
    EXPECT_EQ(test::ExtractedTree(scratch.New()), (test::Tree{{"C.TXT", "c"}}));
}

// A link at the log's name, even to a file inside, is no log: listed.
TEST(PatchCase, ALinkAtTheLogsNameIsListed) {
    KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as files");
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Two);
    fs::remove(scratch.Folder() + "/KALDEREX.LOG");
    fs::create_symlink("A.TXT", scratch.Folder() + "/KALDEREX.LOG");
    const test::RunResult run = test::PatchRun(scratch);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Output, "0 entries replaced, 2 kept, 1 file left out\n");
    EXPECT_EQ(run.Errors, "where kalderex writes its log, left out: KALDEREX.LOG\n");
    EXPECT_TRUE(scratch.New() == scratch.Original);
}

// A subtree deeper than the longest path the system takes in one call is
// walked like any other: with --no-add its files belong to no entry, and
// otherwise its path is too long for kalderex, and the reason says so.
TEST(PackCase, ASubtreeDeeperThanOnePathLookupIsWalked) {
    KALDEREX_SKIP_ON(Windows, "paths past MAX_PATH");
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Two);
    const test::DeepPath deep(scratch.Folder(), 4200, "DEEP.TXT", "deep");
    const test::RunResult listed = test::PatchRun(scratch, {"--no-add"});
    EXPECT_EQ(listed.ExitStatus, 1);
    EXPECT_EQ(listed.Output, "0 entries replaced, 2 kept, 1 file left out\n");
    EXPECT_EQ(listed.Errors,
              "not in the archive (added without --no-add): " + deep.Relative() + "/DEEP.TXT\n");
    EXPECT_TRUE(scratch.New() == scratch.Original);
    const std::string level(200, 'd');
    const std::string tooLong =
        "kalderex-pack: " + level + "/" + level + ": longer than 255 bytes as DOS text\n";
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"ORIG.ARC", "work", "NEW.ARC"},
          std::vector<std::string>{"--force", "work", "NEW.ARC"}}) {
        const test::RunResult run = test::RunPack(scratch.Scratch.Path(), form);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors, tooLong);
        EXPECT_TRUE(scratch.New() == scratch.Original);
    }
}

// NEW.ARC that replaces a file keeps that file's permissions, whatever the
// umask would give a new one, and the temporary file has them from the
// start: a private archive is never readable by others while it is written.
TEST(PatchCase, NewArcKeepsThePermissionsOfTheFileItReplaces) {
    KALDEREX_SKIP_ON(Windows, "POSIX permissions");
    test::PackScratch scratch;
    // Every file of the noise an entry of the original, changed.
    std::vector<test::EntryLayout> entries;
    for (int i = 0; i < 64; ++i) entries.push_back(Stored("NOISE" + std::to_string(i), "x"));
    test::ExtractOriginal(scratch, OneDirectory(".", entries));
    test::MakeNoise(scratch.Folder());
    using fs::perms;
    for (const perms mode :
         {perms::owner_read | perms::owner_write,
          perms::owner_read | perms::owner_write | perms::others_read | perms::others_write}) {
        Write(scratch.Scratch / "NEW.ARC", "old");
        fs::permissions(scratch.Scratch / "NEW.ARC", mode);
        perms whileWritten = perms::unknown;
        test::RunOptions options;
        options.During = [&](int, int) {
            const std::string temporary = test::GrowingTemporary(scratch);
            if (!temporary.empty())
                whileWritten = fs::status(scratch.Scratch / temporary).permissions();
        };
        ASSERT_EQ(test::PatchRun(scratch, {"--threads", "1"}, options).ExitStatus, 0);
        EXPECT_EQ(whileWritten, mode);
        EXPECT_EQ(fs::status(scratch.Scratch / "NEW.ARC").permissions(), mode);
    }
    test::Tree folder = test::ListTree(scratch.Folder());
    folder.erase("KALDEREX.LOG");
    EXPECT_EQ(test::ExtractedTree(scratch.New()), folder);
}

// A fresh archive is its tables and then every area back to back, nothing
// behind the last: a file of several segments compressed, and a last file
// that does not compress stored, though its chunk stream was written first.
TEST(FreshCase, AreasFollowTheTablesBackToBack) {
    test::PackScratch scratch;
    fs::create_directories(scratch.Folder());
    const std::string text = test::Text(EncodeSegmentSize + 70000);
    std::string noise(70000, '\0');
    std::uint32_t state = 7;
    for (char& b : noise) b = static_cast<char>((state = state * 1103515245 + 12345) >> 23);
    Write(scratch.Folder() + "/A.TXT", text);
    Write(scratch.Folder() + "/Z.BIN", noise);
    ASSERT_EQ(test::FreshRun(scratch, {"--threads", "3"}).ExitStatus, 0);
    const std::vector<unsigned char> stream = EncodeChunkStream(
        std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), 1);
    EXPECT_TRUE(scratch.New() ==
                OneDirectory(".", {Compressed("A.TXT", std::string(stream.begin(), stream.end()),
                                              static_cast<std::int32_t>(text.size())),
                                   Stored("Z.BIN", noise)}));
}

// A name from the archive reaches a terminal as glyphs, never as a control
// byte; into a pipe it goes out raw, as kalderex writes it.
TEST(PatchCase, NamesAreGlyphsOnATerminal) {
    KALDEREX_SKIP_ON(Windows, "Windows names hold no control characters");
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, OneDirectory(".", {Stored("E\x1B[2JX", "1")}));
    Write(scratch.Folder() + "/E\x1B[2JX", "22");
    const test::RunResult piped = test::PatchRun(scratch);
    EXPECT_EQ(piped.Output,
              ".\\E\x1B[2JX: stored, 2 bytes\n1 entry replaced, 0 kept, 0 files left out\n");
    const test::RunResult shown = test::PatchRun(scratch, {}, {.Terminal = true});
    EXPECT_EQ(shown.Output,
              ".\\E\xE2\x86\x90[2JX: stored, 2 bytes\n"
              "1 entry replaced, 0 kept, 0 files left out\n");
}

}  // namespace
}  // namespace kalderex
