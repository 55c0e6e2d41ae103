// The walk over an archive's tables and the writer of tables: every record
// that the walk reads, given to the writer, gives back the tables' bytes.
#include "format/table_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/error_codes.h"
#include "format/table_writer.h"
#include "support/archive_builder.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

using test::ArchiveLayout;
using test::DirectoryLayout;

// A target that keeps what it is given; or fails with its code.
struct Kept {
    std::string Bytes;
    // 0 takes the bytes; any other value is returned from each write, and nothing is kept.
    int FailWith = 0;
    std::size_t Writes = 0;
};

// The callback behind Into: context is the Kept whose address went into the target. It returns 0
// for bytes taken and otherwise the code the writer is to report.
int Keep(void* context, const unsigned char* bytes, std::size_t count) {
    auto& kept = *static_cast<Kept*>(context);
    // Counted before the failure is looked at, so that a test also sees the calls that failed.
    ++kept.Writes;
    if (kept.FailWith != 0) return kept.FailWith;
    kept.Bytes.append(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

// The target holds only the address, so the Kept must outlive every use of the writer that was
// started with it.
ByteTarget Into(Kept& kept) { return {Keep, &kept}; }

// What the walk saw, step by step, in a form to compare.
std::string Shown(const TableWalk& walk, TableStep step) {
    // Each text carries the positions as well as the values, so comparing the steps also checks
    // where every record begins. At the end there is no record left to show, only the position.
    if (step == TableStep::End) return "end at " + std::to_string(walk.Position);
    if (step == TableStep::Block) {
        return "block " + std::to_string(walk.BlockNumber) + " '" +
               std::string(walk.Directory.View()) + "' at " + std::to_string(walk.BlockAt) + ": " +
               std::to_string(walk.Block.FileCount) + " " + std::to_string(walk.Block.BlockInfo1) +
               " " + std::to_string(walk.Block.BlockInfo2) + " " +
               std::to_string(walk.Block.BlockInfo3);
    }
    // Here the step is an entry. Its fields follow the name's length byte and the name: 'A.TXT' at
    // 40 has its fields at 40 + 1 + 5 = 46.
    const FileEntry& e = walk.Entry;
    return "entry " + std::to_string(walk.EntryNumber) + " '" + std::string(e.EntryName.View()) +
           "' at " + std::to_string(walk.EntryAt) + ", fields at " +
           std::to_string(EntryFieldsAt(walk)) + ": " + std::to_string(e.FileId) + " " +
           std::to_string(e.FileOffset) + " " + std::to_string(e.FileSize) + " " +
           std::to_string(e.CompressedSize);
}

struct RoundTrip {
    std::vector<std::string> Steps;
    std::string Written;     // the records walked, given to a writer
    std::uint64_t Size = 0;  // the size a writer without a target counted
    std::uint64_t End = 0;   // where the walk ended
};

// Walks the archive, moving the reader away between steps as the pass does
// for an entry's data, and gives every record to two writers: one that
// writes, one that only counts.
RoundTrip WalkAndWrite(const std::string& archive) {
    // The reader, the tables and both writers live only inside this function; the trip carries out
    // copies of what the test compares.
    RoundTrip trip;
    test::MemoryArchive in(archive);
    ArchiveTables tables;
    // EXPECT and not ASSERT throughout: ASSERT returns without a value, which a function returning
    // a RoundTrip cannot do.
    EXPECT_FALSE(StartArchiveTables(*in.Reader, tables).Failed());
    Kept kept;
    auto writer = std::make_unique<TableWriter>();
    auto counter = std::make_unique<TableWriter>();
    EXPECT_FALSE(StartTables(*writer, Into(kept), tables.Header).Failed());
    EXPECT_FALSE(StartTables(*counter, {}, tables.Header).Failed());
    // Starting the tables has already read the header and the names, so the walk gives only blocks
    // and entries. The names go to the writers first, since a writer refuses a block while names
    // are still due.
    for (const DirectoryNode* node = tables.Names.Head; node != nullptr; node = NextNode(node)) {
        EXPECT_FALSE(WriteDirectoryName(*writer, NodeName(node)).Failed());
        EXPECT_FALSE(WriteDirectoryName(*counter, NodeName(node)).Failed());
    }
    // The first value only lets the loop begin; NextTableStep sets the step before anything looks
    // at it.
    for (TableStep step = TableStep::Block; step != TableStep::End;) {
        const Status status = NextTableStep(tables.Walk, *in.Reader, step);
        EXPECT_FALSE(status.Failed()) << status.Operation << " at " << status.Position;
        // A failed walk stays at its fault, so another turn would only meet the same failure
        // again.
        if (status.Failed()) break;
        trip.Steps.push_back(Shown(tables.Walk, step));
        if (step == TableStep::Block) {
            EXPECT_FALSE(WriteBlockHeader(*writer, tables.Walk.Block).Failed());
            EXPECT_FALSE(WriteBlockHeader(*counter, tables.Walk.Block).Failed());
        } else if (step == TableStep::Entry) {
            EXPECT_FALSE(WriteFileEntry(*writer, tables.Walk.Entry).Failed());
            EXPECT_FALSE(WriteFileEntry(*counter, tables.Walk.Entry).Failed());
        }
        // Leaves the reader behind the archive's last byte, so the next step succeeds only if the
        // walk goes back to its own position. The archive must not be empty, or the subtraction
        // would wrap around.
        MoveArchive(*in.Reader, archive.size() - 1);
        unsigned char byte = 0;
        EXPECT_FALSE(ReadByte(*in.Reader, byte).Failed());
    }
    EXPECT_FALSE(FinishTables(*writer).Failed());
    EXPECT_FALSE(FinishTables(*counter).Failed());
    // Compared only after FinishTables, when the target must have been given every byte that the
    // writer counted.
    EXPECT_EQ(writer->Size, kept.Bytes.size());
    trip.Written = kept.Bytes;
    trip.Size = counter->Size;
    trip.End = tables.Walk.Position;
    return trip;
}

// One archive layout and the texts that Shown must give for it, in the order of the walk and with
// the end as the last one.
struct TablesCase {
    const char* What;
    ArchiveLayout Layout;
    std::vector<std::string> Steps;
};

// GoogleTest finds this by the type of its argument and prints the row's name in place of the
// bytes of the whole struct.
void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.What; }

// The plain case: the header takes 16 bytes and the names 2 and 6, so the first block begins at
// 24. The tables end at 100, where the first file's 3 bytes lie, and the second file's follow at
// 103.
ArchiveLayout TwoDirectories() {
    ArchiveLayout layout;
    layout.Directories = {{".", {test::Stored("A.TXT", "abc")}},
                          {"SOUND", {test::Stored("B.DAT", "WXYZ")}}};
    return layout;
}

// A block with a count of 0 or below has no entries, so the next block follows 16 bytes later: 36,
// 52, 68. The -5 is a count set by hand; the last block's 1 comes from its single entry.
ArchiveLayout OddCounts() {
    ArchiveLayout layout;
    layout.HeaderInfo[0] = -1;
    layout.HeaderInfo[2] = 7;
    DirectoryLayout none{"EMPTY", {}, {}, {1, 2, 3}};
    // The least 32-bit value is written as a difference because 2147483648 by itself does not fit
    // an int.
    DirectoryLayout negative{"NEGATIVE", {}, -5, {-2147483647 - 1, 0, 2147483647}};
    DirectoryLayout last{"LAST", {test::Unknown("U", 65568)}, {}, {9, 9, 9}};
    layout.Directories = {none, negative, last};
    return layout;
}

// A name's length is one byte, so 0 and 255 are its limits. The names take 1 and 256 bytes after
// the 16 of the header, which puts the first block at 273. The negative offset and sizes must come
// through unchanged, as the walk does not judge them.
ArchiveLayout ExtremeNames() {
    ArchiveLayout layout;
    const std::string longest(255, '\xE9');
    layout.Directories = {
        {"", {test::At(test::Sized(test::Stored("", ""), -1, -2), -3)}},
        {longest, {test::At(test::Stored(longest, ""), 0), test::Unknown("\x01\x7F\xFF", 0)}}};
    return layout;
}

// The count is set apart from the empty list of directories, so that a negative one can be written
// too. Either way the tables are the 16 bytes of the header, and the walk's first step is its end.
ArchiveLayout NoDirectories(std::int32_t count) {
    ArchiveLayout layout;
    layout.DirectoryCount = count;
    layout.HeaderInfo[1] = 42;
    return layout;
}

std::vector<TablesCase> Cases() {
    // The same 255 bytes as the longest name in ExtremeNames; the expected texts hold them whole.
    const std::string e9(255, '\xE9');
    return {
        {"two directories, one stored file each",
         TwoDirectories(),
         {"block 0 '.' at 24: 1 0 0 0", "entry 0 'A.TXT' at 40, fields at 46: 32 100 3 0",
          "block 1 'SOUND' at 62: 1 0 0 0", "entry 1 'B.DAT' at 78, fields at 84: 32 103 4 0",
          "end at 100"}},
        {"empty and negative blocks keep their Info fields",
         OddCounts(),
         {"block 0 'EMPTY' at 36: 0 1 2 3", "block 1 'NEGATIVE' at 52: -5 -2147483648 0 2147483647",
          "block 2 'LAST' at 68: 1 9 9 9", "entry 0 'U' at 84, fields at 86: 65568 0 0 0",
          "end at 102"}},
        {"names of 0 and 255 bytes, any byte",
         ExtremeNames(),
         {"block 0 '' at 273: 1 0 0 0", "entry 0 '' at 289, fields at 290: 32 -3 -1 -2",
          "block 1 '" + e9 + "' at 306: 2 0 0 0",
          "entry 1 '" + e9 + "' at 322, fields at 578: 32 0 0 0",
          "entry 2 '\x01\x7F\xFF' at 594, fields at 598: 0 0 0 0", "end at 614"}},
        {"no directories", NoDirectories(0), {"end at 16"}},
        {"a negative directory count", NoDirectories(-2147483647 - 1), {"end at 16"}},
    };
}

class TablesRoundTrip : public testing::TestWithParam<TablesCase> {};

TEST_P(TablesRoundTrip, TheWalkReadsEveryRecordAndTheWriterGivesTheBytesBack) {
    const TablesCase& c = GetParam();
    // The added bytes make sure that something follows the tables even where no file has data. A
    // walk that ran past its end would read them as a record, and the reader has a last byte to be
    // moved to.
    const std::string archive = test::BuildArchive(c.Layout) + "data";
    // Worked out from the layout and not by the walk or the writers, so it checks the end of the
    // one and the size of the other independently.
    const std::size_t tablesSize = test::TablesSize(c.Layout);
    const RoundTrip trip = WalkAndWrite(archive);
    EXPECT_EQ(trip.Steps, c.Steps);
    EXPECT_EQ(trip.End, tablesSize);
    EXPECT_EQ(trip.Size, tablesSize);
    EXPECT_EQ(trip.Written, archive.substr(0, tablesSize));
}

// Every row runs as a test of its own, so one that fails does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(Table, TablesRoundTrip, testing::ValuesIn(Cases()));

TEST(TableWalk, MeetsAFaultLateInTheTablesAfterEveryRecordBeforeIt) {
    ArchiveLayout layout = TwoDirectories();
    std::string archive = test::BuildArchive(layout);
    // The entry begins at 78 and its 16 bytes of fields at 84, so the name can still be read and 6
    // bytes of the fields are left.
    archive.resize(90);  // inside the second entry's FileId
    test::MemoryArchive in(archive);
    ArchiveTables tables;
    ASSERT_FALSE(StartArchiveTables(*in.Reader, tables).Failed());
    std::vector<std::string> steps;
    TableStep step = TableStep::End;
    Status status;
    // Only a failure ends this loop. The entry that is cut short must not be among the steps, as
    // its step never succeeded.
    while (!(status = NextTableStep(tables.Walk, *in.Reader, step)).Failed())
        steps.push_back(Shown(tables.Walk, step));
    EXPECT_EQ(steps, (std::vector<std::string>{"block 0 '.' at 24: 1 0 0 0",
                                               "entry 0 'A.TXT' at 40, fields at 46: 32 100 3 0",
                                               "block 1 'SOUND' at 62: 1 0 0 0"}));
    EXPECT_EQ(status.Code, ShortRead);
    EXPECT_STREQ(status.Operation, "ReadByte");
    // The position is that of the missing byte, the archive's length, and not 78, where the entry
    // began.
    EXPECT_EQ(status.Position, 90u);
    // The walk stays at its fault.
    const Status again = NextTableStep(tables.Walk, *in.Reader, step);
    EXPECT_EQ(again.Code, ShortRead);
    EXPECT_EQ(again.Position, 90u);
}

TEST(TableWalk, BlocksBeyondTheListKeepItsLastNameAndAnEmptyListNamesNothing) {
    // Three blocks of no entries behind the header.
    std::string blocks;
    for (int k = 0; k < 3; ++k)
        blocks += test::Hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The bytes hold neither a header nor names, which is why the header is filled in by hand and
    // the walk starts at 0. Each block is 16 zero bytes, a count of 0 and three Info fields.
    test::MemoryArchive in(blocks);
    ArchiveHeader header;
    header.DirectoryCount = 3;
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"A", "B"}, std::vector<std::string>{}}) {
        DirectoryList list;
        Init(list);
        // The first name goes in before the current one of the empty list, and each later name is
        // appended, so the list keeps the order given here.
        for (const std::string& name : names)
            ASSERT_FALSE(
                (IsEmpty(list) ? InsertBeforeCurrent(list, Name(name)) : Append(list, Name(name)))
                    .Failed());
        TableWalk walk;
        StartTableWalk(walk, header, list, 0);
        std::vector<std::string> seen;
        for (TableStep step = TableStep::Block; step != TableStep::End;) {
            ASSERT_FALSE(NextTableStep(walk, *in.Reader, step).Failed());
            if (step == TableStep::Block) seen.emplace_back(walk.Directory.View());
        }
        // The count in the header decides how many blocks are read, not the length of the list:
        // with two names the third block is still walked and shows B again.
        EXPECT_EQ(seen, names.empty() ? (std::vector<std::string>{"", "", ""})
                                      : (std::vector<std::string>{"A", "B", "B"}));
    }
}

// Each case leads a fresh writer up to the record that does not fit, and that record's Status is
// what the case returns.
TEST(TableWriter, RefusesARecordTheLayoutHasNoRoomFor) {
    struct Case {
        const char* What;
        // Gives the writer its records; the last one is refused.
        std::function<Status(TableWriter&)> Records;
        const char* Operation;
    };
    // Every case starts from this header, which leaves room for one name and one block.
    ArchiveHeader one;
    one.DirectoryCount = 1;
    BlockHeader twoEntries;
    twoEntries.FileCount = 2;
    const FileEntry entry;
    const std::vector<Case> cases = {
        {"a name beyond the count",
         [&](TableWriter& w) {
             (void)WriteDirectoryName(w, "A");
             return WriteDirectoryName(w, "B");
         },
         "WriteDirectoryName"},
        {"a name of 256 bytes",
         [&](TableWriter& w) { return WriteDirectoryName(w, std::string(256, 'N')); },
         "WriteDirectoryName"},
        {"a block before the names", [&](TableWriter& w) { return WriteBlockHeader(w, {}); },
         "WriteBlockHeader"},
        {"a block beyond the count",
         [&](TableWriter& w) {
             (void)WriteDirectoryName(w, "A");
             (void)WriteBlockHeader(w, {});
             // A default block counts no entries, so the first block is complete at once and the
             // second is refused for the directory count alone.
             return WriteBlockHeader(w, {});
         },
         "WriteBlockHeader"},
        {"an entry beyond the block's count",
         [&](TableWriter& w) {
             (void)WriteDirectoryName(w, "A");
             (void)WriteBlockHeader(w, {});
             // The block counts no entries, so the very first one is already too many.
             return WriteFileEntry(w, entry);
         },
         "WriteFileEntry"},
        {"an end before the block's entries",
         [&](TableWriter& w) {
             (void)WriteDirectoryName(w, "A");
             (void)WriteBlockHeader(w, twoEntries);
             (void)WriteFileEntry(w, entry);
             // The block promised two entries and was given one, so the tables cannot end yet.
             return FinishTables(w);
         },
         "FinishTables"},
        {"an end before the blocks",
         [&](TableWriter& w) {
             (void)WriteDirectoryName(w, "A");
             return FinishTables(w);
         },
         "FinishTables"},
    };
    for (const Case& c : cases) {
        Kept kept;
        auto writer = std::make_unique<TableWriter>();
        ASSERT_FALSE(StartTables(*writer, Into(kept), one).Failed());
        // A refusal must leave Size as it was, and the position it reports must be that same Size.
        const Status refused = c.Records(*writer);
        EXPECT_EQ(refused.Code, RecordOutOfPlace) << c.What;
        EXPECT_STREQ(refused.Operation, c.Operation) << c.What;
        // Nothing of the refused record was taken.
        EXPECT_EQ(refused.Position, writer->Size) << c.What;
    }
}

TEST(TableWriter, AFailedWriteGivesTheTargetsCodeAndWhereItsBytesBegan) {
    // More tables than one buffer: the first hand-over fails.
    ArchiveHeader header;
    header.DirectoryCount = 1;
    BlockHeader block;
    block.FileCount = 100;
    FileEntry entry;
    entry.EntryName = Name(std::string(255, 'E'));
    Kept kept;
    // An arbitrary code that must come back unchanged in the Status, not replaced by one of the
    // writer's own.
    kept.FailWith = 28;
    auto writer = std::make_unique<TableWriter>();
    Status status = StartTables(*writer, Into(kept), header);
    if (!status.Failed()) status = WriteDirectoryName(*writer, ".");
    if (!status.Failed()) status = WriteBlockHeader(*writer, block);
    // The loop and every call around it stop at the first failure, so the target is called once
    // and the Status checked below is that of the first failure.
    for (int i = 0; i < 100 && !status.Failed(); ++i) status = WriteFileEntry(*writer, entry);
    if (!status.Failed()) status = FinishTables(*writer);
    EXPECT_EQ(status.Code, 28);
    EXPECT_STREQ(status.Operation, "WriteTables");
    EXPECT_EQ(status.Position, 0u);
    EXPECT_EQ(kept.Writes, 1u);
    // Each record takes 1 + 255 + 16 = 272 bytes, so the whole tables would be 34 + 27200 = 27234.
    // A smaller Size shows that the failure came while entries were still being written and not
    // first in FinishTables.
    EXPECT_LT(writer->Size, 16 + 2 + 16 + 100 * EntryRecordSize(255));
}

}  // namespace
}  // namespace kalderex
