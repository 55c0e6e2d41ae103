// A part decoded straight into its room of a larger mapping: every byte of
// the room is the decoder's, and no byte outside it is ever written, also
// where the room is smaller or larger than what the chunks decode to.
#include "extract/placed_sink.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "format/chunk_scan.h"
#include "format/decode.h"
#include "support/chunk_coder.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

constexpr unsigned char Guard = 0xA5;

// Text with repeats, and stretches of noise.
std::string Data(std::size_t size, std::mt19937& random) {
    static const char* const words[] = {"stripe ", "part ", "room ", "place ", "\n"};
    std::string data;
    while (data.size() < size) {
        if (random() % 6 == 0) {
            for (std::size_t n = random() % 3000; n > 0; --n) data += static_cast<char>(random());
        } else {
            for (std::size_t n = random() % 300; n > 0; --n) data += words[random() % 5];
        }
    }
    data.resize(size);
    return data;
}

struct Placed {
    Status Result;
    std::vector<unsigned char> Mapping;  // guard, the room, guard
};

// Decodes the stream's chunks into a room of roomSize bytes that starts
// before bytes into a mapping with guard bytes around it.
Placed DecodePlaced(const std::string& stream, std::size_t roomSize, std::size_t before) {
    test::MemoryArchive in(stream);
    std::vector<ChunkPlace> chunks;
    std::int64_t bytesRead = 0;
    EXPECT_FALSE(ScanChunks(*in.Reader, static_cast<std::int32_t>(stream.size()), chunks, bytesRead)
                     .Failed());
    Placed placed;
    placed.Mapping.assign(before + roomSize + 4096, Guard);
    std::vector<unsigned char> side(OutputBufferSize);
    PlacedSink sink(placed.Mapping.data() + before, roomSize, side.data());
    placed.Result = DecodeChunks(*in.Reader, sink, chunks);
    return placed;
}

TEST(PlacedSink, DecodesEveryPartIntoItsRoomAndNothingBeside) {
    std::mt19937 random(20270104);
    // Sizes that end in a compressed group, in a raw chunk, and a part as
    // large as a buffer; the room starts as near the mapping's start as the
    // sink allows, and far from it.
    for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{70001},
                             std::size_t{300000}, OutputBufferSize - 17, OutputBufferSize}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, round " << round);
            const std::string data = Data(size, random);
            const std::string stream =
                round == 0 ? test::PackStream(data) : test::PackRandomly(data, random);
            const std::size_t before = OutputBufferSize - size + (round == 2 ? 12345 : 0);
            const Placed placed = DecodePlaced(stream, size, before);
            ASSERT_FALSE(placed.Result.Failed());
            const std::string room(
                placed.Mapping.begin() + static_cast<std::ptrdiff_t>(before),
                placed.Mapping.begin() + static_cast<std::ptrdiff_t>(before + size));
            EXPECT_TRUE(room == data);
            for (std::size_t i = 0; i < before; ++i) ASSERT_EQ(placed.Mapping[i], Guard) << i;
            for (std::size_t i = before + size; i < placed.Mapping.size(); ++i)
                ASSERT_EQ(placed.Mapping[i], Guard) << i;
        }
    }
}

TEST(PlacedSink, ARoomOfTheWrongSizeFailsAndNothingGoesPastIt) {
    std::mt19937 random(7);
    const std::string data = Data(200000, random);
    const std::string stream = test::PackStream(data);
    struct Case {
        const char* Where;
        std::size_t Room;
    };
    const Case cases[] = {
        {"one byte short", data.size() - 1},
        {"a group short", data.size() - 200},
        {"half", data.size() / 2},
        {"one byte more", data.size() + 1},
        {"a buffer's hand-over more", data.size() + 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        const std::size_t before = OutputBufferSize;
        const Placed placed = DecodePlaced(stream, c.Room, before);
        EXPECT_TRUE(placed.Result.Failed());
        for (std::size_t i = 0; i < before; ++i) ASSERT_EQ(placed.Mapping[i], Guard) << i;
        for (std::size_t i = before + c.Room; i < placed.Mapping.size(); ++i)
            ASSERT_EQ(placed.Mapping[i], Guard) << i;
    }
}

}  // namespace
}  // namespace kalderex
