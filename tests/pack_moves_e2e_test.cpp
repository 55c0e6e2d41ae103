// When entries come or go, the tables are written anew and everything
// behind them moves by their growth: every FileOffset there moves with it
// (an unknown entry's too), one below the tables' end stays where its entry
// reads nothing there, and a kept entry whose data lies in the tables
// cannot move. And what the summary says of the bytes no entry reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::At;
using test::Sized;
using test::Stored;

// ".": A.TXT stored behind the tables, Z.BIN of 0 bytes pointing into the
// tables, U1 of unknown format at 0, U2 of unknown format pointing at
// A.TXT's data; raw bytes between the tables and the data; Info fields of
// the header and the block that are not 0.
test::ArchiveLayout Moving() {
    test::ArchiveLayout layout;
    test::DirectoryLayout directory{".", {}};
    directory.BlockInfo[0] = 4;
    directory.BlockInfo[1] = 5;
    directory.BlockInfo[2] = -6;
    layout.Directories.push_back(directory);
    layout.HeaderInfo[0] = 1;
    layout.HeaderInfo[1] = 2;
    layout.HeaderInfo[2] = 0x7FFFFFFF;
    layout.Trailer = "TRAILER!";
    return layout;
}

TEST(MovingTables, EverythingBehindTheTablesMovesByTheirGrowth) {
    test::ArchiveLayout layout = Moving();
    layout.Directories[0].Entries = {Stored("A.TXT", "alpha"),
                                     At(Sized(Stored("Z.BIN", ""), 0), 20), test::Unknown("U1", 7),
                                     test::Unknown("U2", 7)};
    const std::size_t tables = test::TablesSize(layout);
    // U2 points at A.TXT's data, behind the trailer.
    layout.Directories[0].Entries[3] =
        At(test::Unknown("U2", 7), static_cast<std::int32_t>(tables + 8));
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, test::BuildArchive(layout));
    test::WriteFile(scratch.Folder() + "/NEW.TXT", "n");
    const test::RunResult run = test::PatchRun(scratch);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Output,
              ".\\NEW.TXT: added, stored, 1 bytes\n"
              "0 entries replaced, 1 added, 4 kept, 0 files left out, 8 bytes of the original "
              "unread\n");
    const std::string patched = scratch.New();
    // The new entry's record: its name and four Longs.
    const std::size_t delta = 1 + 7 + 16;
    // The header's and the block's Info fields as they were.
    EXPECT_EQ(patched.substr(0, 16), scratch.Original.substr(0, 16));
    EXPECT_EQ(patched.substr(18, 16), test::BigEndianLong(5) + scratch.Original.substr(22, 12));
    // Every byte behind the tables at the same distance, the new data last.
    EXPECT_TRUE(patched.substr(tables + delta) == scratch.Original.substr(tables) + "n");
    const std::vector<test::ReadEntry> entries = test::ReadEntries(patched);
    ASSERT_EQ(entries.size(), 5u);
    const auto original = [&](std::size_t i) { return test::ReadEntries(scratch.Original)[i]; };
    EXPECT_EQ(entries[0].FileOffset, original(0).FileOffset + static_cast<std::int32_t>(delta));
    EXPECT_EQ(entries[1].FileOffset, 20);  // reads nothing: stays
    EXPECT_EQ(entries[2].FileOffset, 0);
    EXPECT_EQ(entries[3].FileOffset, original(3).FileOffset + static_cast<std::int32_t>(delta));
    EXPECT_EQ(entries[4].Name, "NEW.TXT");
    EXPECT_EQ(entries[4].FileOffset, static_cast<std::int32_t>(scratch.Original.size() + delta));
    EXPECT_EQ(test::ExtractedTree(patched),
              (test::Tree{{"A.TXT", "alpha"}, {"NEW.TXT", "n"}, {"Z.BIN", ""}}));
}

TEST(MovingTables, TakingEntriesOutMovesEverythingBack) {
    test::ArchiveLayout layout = Moving();
    layout.Directories[0].Entries = {Stored("A.TXT", "alpha"), Stored("LONGER-NAME.TXT", "beta"),
                                     test::Unknown("U1", 7)};
    const std::size_t tables = test::TablesSize(layout);
    layout.Directories[0].Entries[2] =
        At(test::Unknown("U1", 7), static_cast<std::int32_t>(tables + 8 + 5));
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, test::BuildArchive(layout));
    fs::remove(scratch.Folder() + "/LONGER-NAME.TXT");
    const test::RunResult run = test::PatchRun(scratch, {"--sync"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Output,
              ".\\LONGER-NAME.TXT: removed\n"
              "0 entries replaced, 1 removed, 2 kept, 0 files left out, 8 bytes of the original "
              "unread\n");
    const std::string patched = scratch.New();
    const std::size_t shrunk = 1 + 15 + 16;
    EXPECT_TRUE(patched.substr(tables - shrunk) == scratch.Original.substr(tables));
    const std::vector<test::ReadEntry> entries = test::ReadEntries(patched);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Data, "alpha");
    EXPECT_EQ(entries[1].FileOffset, static_cast<std::int32_t>(tables + 8 + 5 - shrunk));
}

// Data that a kept entry reads inside the tables would read other bytes
// once they are written in another layout: nothing is written, and the
// entry is named. With nothing added or taken out the tables keep their
// layout, and such an entry is no hindrance.
TEST(MovingTables, AKeptEntryWithDataInsideTheTablesCannotMove) {
    test::PackScratch scratch;
    // B.BIN reads 4 bytes of the name table.
    test::ExtractOriginal(
        scratch,
        test::OneDirectory(".", {Stored("A.TXT", "alpha"), At(Sized(Stored("B.BIN", ""), 4), 16)}));
    test::WriteFile(scratch.Folder() + "/A.TXT", "ALPHA");
    const test::RunResult changed = test::PatchRun(scratch);
    ASSERT_EQ(changed.ExitStatus, 0) << changed.Errors;
    EXPECT_EQ(test::ExtractedTree(scratch.New()),
              (test::Tree{{"A.TXT", "ALPHA"}, {"B.BIN", scratch.Original.substr(16, 4)}}));
    test::WriteFile(scratch.Folder() + "/C.TXT", "c");
    const test::RunResult added = test::PatchRun(scratch, {"--force"});
    EXPECT_EQ(added.ExitStatus, 2);
    EXPECT_EQ(added.Errors,
              "kalderex-pack: the data of kept entry .\\B.BIN lies inside the tables, which the "
              "new and removed entries change: it cannot move with them\n");
    EXPECT_EQ(test::ExtractedTree(scratch.New()),
              (test::Tree{{"A.TXT", "ALPHA"}, {"B.BIN", scratch.Original.substr(16, 4)}}));
}

// The summary counts the bytes behind the tables that no entry reads: the
// old data an earlier patch left, never a gap where an entry of unknown
// format points (its data may be there).
TEST(Growth, TheSummaryCountsTheBytesEarlierPatchesLeft) {
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, test::OneDirectory(".", {Stored("A.TXT", std::string(1000, 'a')),
                                                            Stored("B.TXT", "b")}));
    test::WriteFile(scratch.Folder() + "/A.TXT", std::string(1000, 'A'));
    ASSERT_EQ(test::PatchRun(scratch).ExitStatus, 0);
    // The patched archive as the next original: A.TXT's first data lies
    // there unread.
    test::PackScratch again;
    test::ExtractOriginal(again, scratch.New());
    const test::RunResult run = test::PatchRun(again);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Output,
              "0 entries replaced, 2 kept, 0 files left out, 1000 bytes of the original unread\n");
    EXPECT_TRUE(again.New() == again.Original);

    test::ArchiveLayout layout;
    layout.Trailer = std::string(100, 'x');
    layout.Directories.push_back({".", {Stored("A.TXT", "a"), test::Unknown("U", 7)}});
    layout.Directories[0].Entries[1] =
        At(test::Unknown("U", 7), static_cast<std::int32_t>(test::TablesSize(layout) + 10));
    test::PackScratch pointed;
    test::ExtractOriginal(pointed, test::BuildArchive(layout));
    const test::RunResult none = test::PatchRun(pointed);
    EXPECT_EQ(none.Output, "0 entries replaced, 2 kept, 0 files left out\n");
}

}  // namespace
}  // namespace kalderex
