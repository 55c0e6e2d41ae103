// The chunk stream taken apart at its headers: ScanChunks finds the chunks
// as DecodeCompressed walks them, and any split of them into consecutive
// ranges, each decoded alone into a sink of its own, gives back
// DecodeCompressed's bytes.
#include "format/chunk_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/decode.h"
#include "format/error_codes.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

using test::Hex;

std::string Flushed(MemorySink& sink) {
    EXPECT_FALSE(sink.Flush().Failed());
    return {reinterpret_cast<const char*>(sink.Stored.data()), sink.Stored.size()};
}

// Words with repeats for the coder's references, and stretches of noise that
// end up in raw chunks.
std::string Data(std::size_t size, std::mt19937& random) {
    static const char* const words[] = {"ring ", "chunk ", "flag ", "payload ", "\n", "    "};
    std::string data;
    while (data.size() < size) {
        if (random() % 8 == 0) {
            for (std::size_t n = random() % 5000; n > 0; --n) data += static_cast<char>(random());
        } else {
            for (std::size_t n = random() % 400; n > 0; --n) data += words[random() % 6];
        }
    }
    data.resize(size);
    return data;
}

// The entry's expected bytes and count: DecodeCompressed from start on.
struct Serial {
    Status Result;
    std::string Output;
    std::int64_t BytesRead = 0;
};
Serial DecodeSerially(const std::string& archive, std::uint64_t start,
                      std::int32_t compressedSize) {
    test::MemoryArchive in(archive);
    MoveArchive(*in.Reader, start);
    MemorySink sink;
    Serial serial;
    serial.Result = DecodeCompressed(*in.Reader, sink, compressedSize, serial.BytesRead);
    serial.Output = Flushed(sink);
    return serial;
}

TEST(ChunkScan, AnySplitIntoRangesDecodesToTheWholeEntry) {
    std::mt19937 random(20260512);
    for (std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{400000},
                             std::size_t{2 * OutputBufferSize + 12345}}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, round " << round);
            const std::string stream = test::PackRandomly(Data(size, random), random);
            // The stream lies between other bytes; the count ends exactly at
            // the stream's end, or inside a chunk, whose whole is read then.
            const std::string before(random() % 100000, 'h');
            const std::string archive = before + stream + std::string(random() % 50, 't');
            auto compressedSize = static_cast<std::int32_t>(stream.size());
            if (round == 2 && !stream.empty())
                compressedSize = static_cast<std::int32_t>(1 + random() % stream.size());
            const Serial serial = DecodeSerially(archive, before.size(), compressedSize);
            ASSERT_FALSE(serial.Result.Failed());

            test::MemoryArchive in(archive);
            // A window already filled from the stream's start on, as the
            // tool's would be after the entry table: the first headers come
            // from it.
            MoveArchive(*in.Reader, before.size());
            unsigned char ignored = 0;
            if (!archive.empty()) {
                ASSERT_FALSE(ReadByte(*in.Reader, ignored).Failed());
            }
            MoveArchive(*in.Reader, before.size());
            std::vector<ChunkPlace> chunks;
            std::int64_t bytesRead = -1;
            ASSERT_FALSE(ScanChunks(*in.Reader, compressedSize, chunks, bytesRead).Failed());
            EXPECT_EQ(bytesRead, serial.BytesRead);
            EXPECT_EQ(ArchivePosition(*in.Reader),
                      before.size() + static_cast<std::uint64_t>(serial.BytesRead));

            // Cut anywhere, empty ranges too; the ranges are decoded last
            // first on one reader, so nothing carries over from the range
            // decoded before.
            std::vector<std::size_t> cuts{0, chunks.size()};
            for (int n = 0; n < 6; ++n) cuts.push_back(random() % (chunks.size() + 1));
            std::sort(cuts.begin(), cuts.end());
            std::vector<std::string> pieces(cuts.size() - 1);
            for (std::size_t i = pieces.size(); i-- > 0;) {
                MemorySink sink;
                const std::span<const ChunkPlace> range(chunks.data() + cuts[i],
                                                        cuts[i + 1] - cuts[i]);
                ASSERT_FALSE(DecodeChunks(*in.Reader, sink, range).Failed());
                // Flushed by DecodeChunks: every byte is stored already.
                pieces[i].assign(sink.Stored.begin(), sink.Stored.end());
                std::int64_t measured = -1;
                ASSERT_FALSE(MeasureChunks(*in.Reader, range, measured).Failed());
                EXPECT_EQ(measured, static_cast<std::int64_t>(pieces[i].size())) << i;
            }
            std::string joined;
            for (const std::string& piece : pieces) joined += piece;
            ASSERT_EQ(joined.size(), serial.Output.size());
            EXPECT_TRUE(joined == serial.Output);
        }
    }
}

TEST(ChunkScan, CountsTheChunksDecodeCompressedReads) {
    // Chunks of 4, 0, 6 and 3 archive bytes: ends at 4, 6, 12 and 15.
    const std::string stream = Hex("80 02 41 42  00 00  00 04 FF 43 44 45  80 01 46");
    struct Case {
        std::int32_t CompressedSize;
        std::size_t Chunks;
        std::int64_t BytesRead;
    };
    const Case cases[] = {
        {-5, 0, 0}, {0, 0, 0},  {1, 1, 4},   {4, 1, 4},   {5, 2, 6},
        {6, 2, 6},  {7, 3, 12}, {12, 3, 12}, {13, 4, 15}, {15, 4, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CompressedSize);
        const std::string archive = "xy" + stream;
        const Serial serial = DecodeSerially(archive, 2, c.CompressedSize);
        ASSERT_FALSE(serial.Result.Failed());
        ASSERT_EQ(serial.BytesRead, c.BytesRead);

        test::MemoryArchive in(archive);
        MoveArchive(*in.Reader, 2);
        std::vector<ChunkPlace> chunks;
        std::int64_t bytesRead = -1;
        ASSERT_FALSE(ScanChunks(*in.Reader, c.CompressedSize, chunks, bytesRead).Failed());
        EXPECT_EQ(bytesRead, c.BytesRead);
        ASSERT_EQ(chunks.size(), c.Chunks);
        const ChunkPlace places[] = {{2, 2, true}, {6, 0, false}, {8, 4, false}, {14, 1, true}};
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].Position, places[i].Position) << i;
            EXPECT_EQ(chunks[i].Length, places[i].Length) << i;
            EXPECT_EQ(chunks[i].Raw, places[i].Raw) << i;
        }
        MemorySink sink;
        ASSERT_FALSE(DecodeChunks(*in.Reader, sink, chunks).Failed());
        EXPECT_EQ(Flushed(sink), serial.Output);
    }
}

TEST(ChunkScan, AStreamThatEndsEarlyFailsTheScan) {
    struct Case {
        const char* Where;
        const char* Stream;
        std::uint64_t Position;  // of the missing byte; 0 for a stream that is whole
    };
    const Case cases[] = {
        {"whole", "80 02 41 42  00 03 FF 43 44", 0},
        {"inside a header", "80 02 41 42  00", 5},
        {"before a header", "80 02 41 42", 4},
        {"inside a raw payload, then a header", "80 05 41 42", 7},
        {"inside a compressed payload, then a header", "00 05 FF 41 42", 7},
        {"inside the last raw payload", "80 02 41 42  80 03 43", 8},
        {"inside the last compressed payload", "80 02 41 42  00 03 FF 43", 8},
    };
    for (const Case& c : cases) {
        const std::string stream = Hex(c.Stream);
        // The scanned count is the whole stream's: 9 bytes for each but the
        // last two, 9 as well for them (their last chunk promises 5).
        constexpr std::int32_t compressedSize = 9;
        // A reader that has its window filled with the whole source, and
        // one that has nothing buffered.
        for (bool warm : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.Where << (warm ? ", warm" : ", cold"));
            test::MemoryArchive in(stream);
            unsigned char ignored = 0;
            if (warm) {
                ASSERT_FALSE(ReadByte(*in.Reader, ignored).Failed());
            }
            MoveArchive(*in.Reader, 0);
            std::vector<ChunkPlace> chunks;
            std::int64_t bytesRead = 0;
            const Status status = ScanChunks(*in.Reader, compressedSize, chunks, bytesRead);
            const Serial serial = DecodeSerially(stream, 0, compressedSize);
            if (c.Position == 0) {
                EXPECT_FALSE(status.Failed());
                EXPECT_FALSE(serial.Result.Failed());
                continue;
            }
            EXPECT_EQ(status.Code, ShortRead);
            EXPECT_STREQ(status.Operation, "ReadByte");
            EXPECT_EQ(status.Position, c.Position);
            // The serial decode, which the caller falls back to, fails too.
            EXPECT_EQ(serial.Result.Code, ShortRead);
        }
    }
}

TEST(ChunkScan, MeasuresWhatTheEndOfAPayloadDecodesTo) {
    // Compressed payloads whose last group is cut short, each behind a long
    // one that the measure walks in place; one decoded and measured per row.
    std::string longPayload;
    for (int i = 0; i < 40; ++i) longPayload += Hex("FE 41 12 F5 13 F6 14 F7 15 F8 16 F9 17 FA");
    struct Case {
        const char* Where;
        const char* Payload;
    };
    const Case cases[] = {
        {"a whole group", "00 01 F0 02 F1 03 F2 04 F3 05 F4 06 F5 07 F6 08 F7"},
        {"a 0 bit that finds one byte left: a literal", "00 01 F0 41"},
        {"the payload used up inside the group", "FF 41 42 43"},
        {"a reference as the last two bytes", "02 41 01 F3"},
        {"the flag byte alone", "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        const std::string tail = Hex(c.Payload);
        std::string stream;
        for (const std::string& payload : {longPayload, tail}) {
            stream += static_cast<char>(payload.size() >> 8);
            stream += static_cast<char>(payload.size() & 0xFF);
            stream += payload;
        }
        stream += Hex("80 03 41 42 43");  // a raw chunk counts its length
        const Serial serial = DecodeSerially(stream, 0, static_cast<std::int32_t>(stream.size()));
        ASSERT_FALSE(serial.Result.Failed());
        test::MemoryArchive in(stream);
        std::vector<ChunkPlace> chunks;
        std::int64_t bytesRead = 0;
        ASSERT_FALSE(
            ScanChunks(*in.Reader, static_cast<std::int32_t>(stream.size()), chunks, bytesRead)
                .Failed());
        std::int64_t measured = -1;
        ASSERT_FALSE(MeasureChunks(*in.Reader, chunks, measured).Failed());
        EXPECT_EQ(measured, static_cast<std::int64_t>(serial.Output.size()));
    }
}

TEST(ChunkScan, AMeasureOfAPayloadCutShortFailsAsARead) {
    // The chunk promises 9 bytes; the source holds 4 of them.
    const std::string stream = Hex("00 09 00 01 F0 02");
    test::MemoryArchive in(stream);
    const ChunkPlace chunk{0, 9, false};
    std::int64_t measured = 0;
    const Status status = MeasureChunks(*in.Reader, std::span(&chunk, 1), measured);
    EXPECT_EQ(status.Code, ShortRead);
    EXPECT_STREQ(status.Operation, "ReadByte");
}

bool AlwaysStop(void*) { return true; }

TEST(ChunkScan, TheStopIsLookedAtWhileScanningAndDecoding) {
    std::string stream;
    for (int i = 0; i < 200; ++i) stream += Hex("80 01 41");
    test::MemoryArchive in(stream);
    std::vector<ChunkPlace> chunks;
    std::int64_t bytesRead = 0;
    const StopCheck stop{AlwaysStop, nullptr};
    Status status = ScanChunks(*in.Reader, 600, chunks, bytesRead, stop);
    EXPECT_EQ(status.Code, Interrupted);
    EXPECT_STREQ(status.Operation, "ScanChunks");
    EXPECT_EQ(chunks.size(), ScanStopInterval);
    EXPECT_EQ(status.Position, 3 * ScanStopInterval);

    MemorySink sink;
    status = DecodeChunks(*in.Reader, sink, chunks, stop);
    EXPECT_EQ(status.Code, Interrupted);
    EXPECT_STREQ(status.Operation, "DecodeChunks");
    EXPECT_EQ(status.Position, 3u);
    EXPECT_EQ(Flushed(sink), "A");
}

}  // namespace
}  // namespace kalderex
