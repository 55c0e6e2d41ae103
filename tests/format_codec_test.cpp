// The codec as a library: on a memory source and a MemorySink, a failure
// and a stop are returned as values with every byte produced before them
// committed in the sink, where the caller can still write them out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/chunk_format.h"
#include "format/decode.h"
#include "format/error_codes.h"
#include "support/archive_builder.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

using test::Hex;

struct Decoding {
    explicit Decoding(std::string bytes) : in(std::move(bytes)), reader(in.Reader.get()) {}
    // Everything committed in the sink, once flushed.
    std::string Produced() {
        EXPECT_FALSE(sink.Flush().Failed());
        return {reinterpret_cast<const char*>(sink.Stored.data()), sink.Stored.size()};
    }
    test::MemoryArchive in;
    ArchiveReader* reader;
    MemorySink sink;
};

bool AlwaysStop(void*) { return true; }

TEST(FormatCodec, AFailureOrAStopKeepsWhatWasProduced) {
    struct Case {
        const char* Stream;
        bool Stop;
        int Code;
        const char* Operation;
        std::uint64_t Position;
        std::string Produced;
    };
    const Case cases[] = {
        // A compressed chunk that promises more payload than the archive has.
        {"00 05 FF 41 42", false, ShortRead, "ReadByte", 5, "AB"},
        // A raw chunk cut short: nothing of its short block.
        {"80 01 41  80 05 42 43", false, ShortRead, "ReadBlock", 7, "A"},
        // A header cut in half.
        {"80 01 41  80", false, ShortRead, "ReadByte", 4, "A"},
        // The stop is looked at after the first chunk.
        {"80 02 41 42  80 01 43", true, Interrupted, "DecodeCompressed", 4, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stream);
        Decoding in(Hex(c.Stream));
        std::int64_t bytesRead = 0;
        const StopCheck stop = c.Stop ? StopCheck{AlwaysStop, nullptr} : StopCheck{};
        const Status status = DecodeCompressed(*in.reader, in.sink, 100, bytesRead, stop);
        EXPECT_EQ(status.Code, c.Code);
        EXPECT_STREQ(status.Operation, c.Operation);
        EXPECT_EQ(status.Position, c.Position);
        EXPECT_EQ(in.Produced(), c.Produced);
    }
}

TEST(FormatCodec, TheBlockCopyStopsAfterAPiece) {
    const std::string data(3 * OutputBufferSize, 'x');
    Decoding in(data);
    const auto count = static_cast<std::int32_t>(data.size());
    const Status status = CopyBlocks(*in.reader, in.sink, count, {AlwaysStop, nullptr});
    EXPECT_EQ(status.Code, Interrupted);
    EXPECT_STREQ(status.Operation, "CopyBlocks");
    // One piece: the whole blocks that fit behind the sink's history.
    const std::size_t piece = (OutputBufferSize / CopyBlockSize) * CopyBlockSize;
    EXPECT_EQ(status.Position, piece);
    EXPECT_EQ(in.Produced().size(), piece);
}

// A chunk of the densest coding there is: groups of a flag byte of 0 bits
// and back-references of 18 bytes, cut at the payload's length.
std::string DensestChunk(std::size_t length) {
    std::string chunk = {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    for (std::size_t at = 0; at < length; ++at) {
        const std::size_t inGroup = at % LongestGroup;
        chunk += inGroup == 0 ? '\0' : inGroup % 2 == 1 ? '\0' : '\x0F';
    }
    return chunk;
}

TEST(FormatCodec, NoStreamDecodesToMoreThanItsBound) {
    // The longest payload, every length a last group can have, and chunks
    // after each other.
    std::vector<std::string> streams = {DensestChunk(MaxPayloadLength),
                                        DensestChunk(MaxPayloadLength) +
                                            DensestChunk(MaxPayloadLength) +
                                            DensestChunk(MaxPayloadLength)};
    for (std::size_t last = 0; last < LongestGroup; ++last)
        streams.push_back(DensestChunk(5 * LongestGroup + last));
    for (const std::string& stream : streams) {
        SCOPED_TRACE(stream.size());
        Decoding in(stream);
        std::int64_t bytesRead = 0;
        const auto size = static_cast<std::int32_t>(stream.size());
        ASSERT_FALSE(DecodeCompressed(*in.reader, in.sink, size, bytesRead).Failed());
        const auto decoded = static_cast<std::int64_t>(in.Produced().size());
        EXPECT_LE(decoded, MostDecodedBytes(size));
        // Chunks of the longest payload come within a thousandth of it.
        if (stream.size() % (2 + MaxPayloadLength) == 0) {
            EXPECT_GE(decoded * 1000, MostDecodedBytes(size) * 999);
        }
    }
}

}  // namespace
}  // namespace kalderex
