#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>

#include "archive/archive.h"
#include "format/archive_reader.h"
#include "format/error_codes.h"
#include "support/archive_builder.h"
#include "support/in_directory.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

using test::Hex;

// A reader on the given bytes in memory.
struct OpenBytes {
    explicit OpenBytes(std::string bytes) : in(std::move(bytes)), archive(in.Reader.get()) {}
    test::MemoryArchive in;
    ArchiveReader* archive;
};

// The readers' values, each read expected to succeed.
std::int32_t Long(ArchiveReader& reader) {
    std::int32_t value = 0;
    EXPECT_FALSE(ReadLong(reader, value).Failed());
    return value;
}
std::int32_t Word(ArchiveReader& reader) {
    std::int32_t value = 0;
    EXPECT_FALSE(ReadWord(reader, value).Failed());
    return value;
}
unsigned char Byte(ArchiveReader& reader) {
    unsigned char value = 0;
    EXPECT_FALSE(ReadByte(reader, value).Failed());
    return value;
}

// A failure names its code, its reader and the position of the read.
void ExpectFailure(const Status& status, int code, const char* operation, std::uint64_t position) {
    EXPECT_EQ(status.Code, code);
    EXPECT_STREQ(status.Operation, operation);
    EXPECT_EQ(status.Position, position);
}

// A memory source reads through the MemoryBytes record it was given, so
// the record must outlive the reader: one made for the call alone, as in
// MemorySource({data, size}), would be gone by the first read. Such a
// call does not compile.
template <typename Record>
constexpr bool MakesAMemorySource = requires(Record&& record) {
    MemorySource(static_cast<Record&&>(record));
};
static_assert(MakesAMemorySource<MemoryBytes&>);
static_assert(MakesAMemorySource<const MemoryBytes&>);
static_assert(!MakesAMemorySource<MemoryBytes>);

TEST(ArchiveReaders, LongsAreBigEndianTwosComplement) {
    struct Case {
        const char* Bytes;
        std::int32_t Value;
    };
    for (Case c : {Case{"00 00 01 00", 256}, Case{"7F FF FF FF", 2147483647},
                   Case{"80 00 00 00", -2147483647 - 1}, Case{"FF FF FF FE", -2}}) {
        OpenBytes in(Hex(c.Bytes));
        EXPECT_EQ(Long(*in.archive), c.Value) << c.Bytes;
        EXPECT_EQ(ArchivePosition(*in.archive), 4u);
    }
}

TEST(ArchiveReaders, WordsAreUnsigned) {
    OpenBytes in(Hex("FF FF 80 00 00 01"));
    EXPECT_EQ(Word(*in.archive), 65535);
    EXPECT_EQ(Word(*in.archive), 32768);
    EXPECT_EQ(Word(*in.archive), 1);
    EXPECT_EQ(ArchivePosition(*in.archive), 6u);
}

TEST(ArchiveReaders, NamesAreTakenUnchanged) {
    OpenBytes in(Hex("00 03 81 00 FE 05"));
    Name name;
    EXPECT_FALSE(ReadName(*in.archive, name).Failed());
    EXPECT_EQ(name.View(), "");
    EXPECT_EQ(ArchivePosition(*in.archive), 1u);
    EXPECT_FALSE(ReadName(*in.archive, name).Failed());
    EXPECT_EQ(name.View(), std::string("\x81\0\xFE", 3));
    EXPECT_EQ(ArchivePosition(*in.archive), 5u);
    // The name's length byte promises 5 bytes that are not there.
    ExpectFailure(ReadName(*in.archive, name), ShortRead, "ReadByte", 6);
}

TEST(ArchiveReaders, TheEndOfTheArchiveFailsWith100) {
    OpenBytes in(Hex("01 02 03"));
    std::int32_t value = 0;
    ExpectFailure(ReadLong(*in.archive, value), ShortRead, "ReadByte", 3);
    OpenBytes empty("");
    unsigned char byte = 0;
    ExpectFailure(ReadByte(*empty.archive, byte), ShortRead, "ReadByte", 0);
}

// A read the source refuses fails with the source's code at the reader
// that asked, at the position of the read.
TEST(ArchiveReaders, ARefusedReadGivesTheSourcesCode) {
    struct Refusing {
        static int ReadAt(void*, void*, std::size_t, std::uint64_t, std::size_t& got) {
            got = 0;
            return 161;
        }
    };
    auto owner = std::make_unique<ArchiveReader>();
    ArchiveReader& reader = *owner;
    AttachSource(reader, {Refusing::ReadAt, nullptr});
    MoveArchive(reader, 70000);
    unsigned char byte = 0;
    ExpectFailure(ReadByte(reader, byte), 161, "ReadByte", 70000);
    char block[20000];
    ExpectFailure(ReadBlock(reader, block, 100), 161, "ReadBlock", 70000);
    ExpectFailure(ReadBlock(reader, block, sizeof block), 161, "ReadBlock", 70000);
}

TEST(ArchiveReaders, MovesKeepThePositionExact) {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    OpenBytes in(bytes);
    ArchiveReader& a = *in.archive;
    Long(a);
    // Away beyond the buffer, back into it, and to a position inside it.
    for (std::uint64_t position : {150000u, 4u, 70000u, 65535u, 65536u, 3u, 199999u}) {
        MoveArchive(a, position);
        EXPECT_EQ(Byte(a), static_cast<unsigned char>(bytes[position])) << position;
        EXPECT_EQ(ArchivePosition(a), position + 1);
    }
    // A block that starts in the buffer and ends beyond it.
    MoveArchive(a, 10);
    Byte(a);
    std::string block(100000, '\0');
    EXPECT_FALSE(ReadBlock(a, block.data(), block.size()).Failed());
    EXPECT_EQ(block, bytes.substr(11, 100000));
    EXPECT_EQ(ArchivePosition(a), 100011u);
    // A block that comes up short fails with 100 where it ended.
    MoveArchive(a, 199990);
    ExpectFailure(ReadBlock(a, block.data(), 11), ShortRead, "ReadBlock", 200000);
    // Far beyond the end (a negative offset read as unsigned): the move works,
    // the read comes up short.
    MoveArchive(a, 0xFFFFFFF0u);
    unsigned char byte = 0;
    ExpectFailure(ReadByte(a, byte), ShortRead, "ReadByte", 0xFFFFFFF0u);
}

// The extraction pass's pattern, at random: entries read at one place,
// data read at another, blocks of every size across the window edges,
// bytes consumed in place as the chunk decoder does; every byte and every
// position checked against the file.
TEST(ArchiveReaders, TwoPlacesReadInTurnGiveTheFileBytes) {
    std::mt19937 random(20480);
    std::string bytes(400000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    OpenBytes in(bytes);
    ArchiveReader& a = *in.archive;
    auto below = [&](std::uint64_t bound) {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
    };
    const std::size_t sizes[] = {0,     1,     3,     17,    4096,  8192, 16383,
                                 16384, 20480, 32767, 65535, 65536, 70000};
    std::uint64_t table = 16;
    std::uint64_t data = 200000;
    for (int step = 0; step < 4000; ++step) {
        // The table: a few Longs and bytes read forward.
        MoveArchive(a, table);
        for (std::uint64_t k = below(5); k > 0 && table + 4 <= bytes.size(); --k) {
            std::uint32_t expected = 0;
            for (int i = 0; i < 4; ++i)
                expected = expected << 8 |
                           static_cast<unsigned char>(bytes[table + static_cast<std::uint64_t>(i)]);
            ASSERT_EQ(static_cast<std::uint32_t>(Long(a)), expected) << table;
            table += 4;
        }
        ASSERT_EQ(ArchivePosition(a), table);
        // The data: now and then somewhere else, then a block, bytes or an
        // in-place run.
        if (below(8) == 0) data = below(bytes.size());
        MoveArchive(a, data);
        std::size_t size = below(4) == 0 ? below(100) : sizes[below(std::size(sizes))];
        size = std::min<std::size_t>(size, bytes.size() - data);
        switch (below(3)) {
            case 0: {
                std::string block(size, '\0');
                ASSERT_FALSE(ReadBlock(a, block.data(), size).Failed());
                ASSERT_EQ(block, bytes.substr(data, size)) << data << " " << size;
                break;
            }
            case 1:
                for (std::size_t i = 0; i < std::min<std::size_t>(size, 40); ++i) {
                    ASSERT_EQ(Byte(a), static_cast<unsigned char>(bytes[data + i])) << data + i;
                }
                size = std::min<std::size_t>(size, 40);
                break;
            default: {
                if (BufferedBytes(a) < 17 && size > 0) {
                    ASSERT_FALSE(RefillArchive(a).Failed());
                }
                std::size_t take = std::min(size, BufferedBytes(a));
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(BufferedData(a)), take),
                          bytes.substr(data, take))
                    << data;
                a.Position += take;
                size = take;
            }
        }
        data += size;
        ASSERT_EQ(ArchivePosition(a), data);
        if (table + 4 > bytes.size()) table = 16;
        if (data >= bytes.size()) data = 0;
    }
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
