#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "archive/archive.h"
#include "support/abort_trap.h"
#include "support/archive_builder.h"
#include "support/in_directory.h"

namespace kalderex {
namespace {

using test::Hex;

// An archive record opened on the given bytes, whose aborts throw.
struct OpenBytes {
    explicit OpenBytes(const std::string& bytes) {
        test::WriteFile(here.Dir() / "A.ARC", bytes);
        PrepareConsole(report, ::open("/dev/null", O_WRONLY));
        test::TrapEnd(report);
        archive->Report = &report;
        EXPECT_TRUE(OpenArchive(*archive, here.Dir() / "A.ARC"));
    }
    ~OpenBytes() { ::close(report.Screen.File); }
    // Runs a read and returns the status the run ended with, or -1.
    template <typename Read>
    int EndStatus(Read read) {
        try {
            read();
        } catch (const test::Ended& end) {
            return end.Status;
        }
        return -1;
    }
    test::InTempDirectory here;
    Channels report;
    std::unique_ptr<Archive> archive = std::make_unique<Archive>();
};

TEST(ArchiveReaders, LongsAreBigEndianTwosComplement) {
    struct Case { const char* Bytes; std::int32_t Value; };
    for (Case c : {Case{"00 00 01 00", 256}, Case{"7F FF FF FF", 2147483647},
                   Case{"80 00 00 00", -2147483647 - 1}, Case{"FF FF FF FE", -2}}) {
        OpenBytes in(Hex(c.Bytes));
        EXPECT_EQ(ReadLong(*in.archive), c.Value) << c.Bytes;
        EXPECT_EQ(ArchivePosition(*in.archive), 4u);
    }
}

TEST(ArchiveReaders, WordsAreUnsigned) {
    OpenBytes in(Hex("FF FF 80 00 00 01"));
    EXPECT_EQ(ReadWord(*in.archive), 65535);
    EXPECT_EQ(ReadWord(*in.archive), 32768);
    EXPECT_EQ(ReadWord(*in.archive), 1);
    EXPECT_EQ(ArchivePosition(*in.archive), 6u);
}

TEST(ArchiveReaders, NamesAreTakenUnchanged) {
    OpenBytes in(Hex("00 03 81 00 FE 05"));
    EXPECT_EQ(ReadName(*in.archive).View(), "");
    EXPECT_EQ(ArchivePosition(*in.archive), 1u);
    EXPECT_EQ(ReadName(*in.archive).View(), std::string("\x81\0\xFE", 3));
    EXPECT_EQ(ArchivePosition(*in.archive), 5u);
    // The name's length byte promises 5 bytes that are not there.
    EXPECT_EQ(in.EndStatus([&] { ReadName(*in.archive); }), 100);
}

TEST(ArchiveReaders, TheEndOfTheArchiveAbortsWith100) {
    OpenBytes in(Hex("01 02 03"));
    EXPECT_EQ(in.EndStatus([&] { ReadLong(*in.archive); }), 100);
    OpenBytes empty("");
    EXPECT_EQ(empty.EndStatus([&] { ReadByte(*empty.archive); }), 100);
}

TEST(ArchiveReaders, MovesKeepThePositionExact) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    OpenBytes in(bytes);
    Archive& a = *in.archive;
    ReadLong(a);
    // Away beyond the buffer, back into it, and to a position inside it.
    for (std::uint64_t position : {150000u, 4u, 70000u, 65535u, 65536u, 3u, 199999u}) {
        MoveArchive(a, position);
        EXPECT_EQ(ReadByte(a), static_cast<unsigned char>(bytes[position])) << position;
        EXPECT_EQ(ArchivePosition(a), position + 1);
    }
    // A block that starts in the buffer and ends beyond it.
    MoveArchive(a, 10);
    ReadByte(a);
    std::string block(100000, '\0');
    ReadBlock(a, block.data(), block.size());
    EXPECT_EQ(block, bytes.substr(11, 100000));
    EXPECT_EQ(ArchivePosition(a), 100011u);
    // A block that comes up short is an abort with 100.
    MoveArchive(a, 199990);
    EXPECT_EQ(in.EndStatus([&] { ReadBlock(a, block.data(), 11); }), 100);
    // Far beyond the end (a negative offset read as unsigned): the move works,
    // the read comes up short.
    MoveArchive(a, 0xFFFFFFF0u);
    EXPECT_EQ(in.EndStatus([&] { ReadByte(a); }), 100);
}

TEST(ArchiveReaders, OnlyRegularFilesOpen) {
    test::InTempDirectory here;
    auto archive = std::make_unique<Archive>();
    EXPECT_FALSE(OpenArchive(*archive, ""));
    EXPECT_FALSE(OpenArchive(*archive, "missing"));
    EXPECT_FALSE(OpenArchive(*archive, "."));
    EXPECT_FALSE(OpenArchive(*archive, "/dev/null"));
}

}  // namespace
}  // namespace kalderex
