// The chunk stream encoder, piece by piece and whole: the match finder
// against a search of every source, the parse against a plain shortest
// path, the chunk plan against the limits of the format, and the streams
// decoded back by the test support's reference decoder and by the format
// library's decoder.
#include "format/encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "format/byte_sink.h"
#include "format/decode.h"
#include "format/match_finder.h"
#include "format/parse.h"
#include "format/parse_chunks.h"
#include "support/chunk_coder.h"
#include "support/memory_archive.h"

namespace kalderex {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Random(std::size_t size, unsigned alphabet, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random() % alphabet);
    return bytes;
}

// Words from a small vocabulary with spaces and line ends: text-like.
Bytes Words(std::size_t size, std::uint32_t seed) {
    static const char* const vocabulary[] = {"the ",     "ring ", "chunk ", "copy ", "of ",
                                             "literal ", "    ",  "\r\n",   "4096 ", "KALDEREX "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) text += vocabulary[random() % std::size(vocabulary)];
    return Of(text.substr(0, size));
}

Bytes Periodic(std::size_t size, std::size_t period) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>('A' + i % period);
    return bytes;
}

// The same random block over and over: its copies lie exactly 4096 back,
// at the write position itself.
Bytes RepeatsAtRingSize(std::size_t size) {
    const Bytes block = Random(RingSize, 256, 11);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = block[i % RingSize];
    return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

struct Input {
    const char* What;
    Bytes Data;
};

// Inputs of every shape, and sizes around the chunk and segment limits.
std::vector<Input> Inputs() {
    return {
        {"empty", {}},
        {"one byte", Of("x")},
        {"two bytes", Of("xy")},
        {"three spaces", Of("   ")},
        {"all spaces", Bytes(100000, ' ')},
        {"one run", Bytes(300000, 'a')},
        {"period 7", Periodic(200000, 7)},
        {"period 4096", RepeatsAtRingSize(3 * RingSize + 5)},
        {"text", Words(150000, 1)},
        {"incompressible", Random(100000, 256, 2)},
        {"incompressible, one raw chunk", Random(MaxPayloadLength, 256, 3)},
        {"incompressible, one byte more", Random(MaxPayloadLength + 1, 256, 4)},
        {"four letters", Random(EncodeSegmentSize + 1, 4, 5)},
        {"text, one segment less one", Words(EncodeSegmentSize - 1, 6)},
        {"text, two segments and one", Words(2 * EncodeSegmentSize + 1, 7)},
        {"text and noise",
         Joined({Words(40000, 8), Random(50000, 256, 9), Words(30000, 10), Random(3000, 256, 12)})},
    };
}

// Walks a stream's chunks: the payload of every one, its header's raw
// flag, and what it decodes to.
struct Chunk {
    bool Raw = false;
    std::size_t Payload = 0;
    std::size_t Decoded = 0;
};
std::vector<Chunk> Chunks(const Bytes& stream) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 0; at + 2 <= stream.size();) {
        const unsigned header = unsigned{stream[at]} << 8 | stream[at + 1];
        const std::string one(
            stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(at + 2 + (header & 0x7FFF)));
        const test::Decoded decoded =
            test::ReferenceDecode(one, static_cast<std::int32_t>(one.size()));
        EXPECT_FALSE(decoded.EndedShort);
        chunks.push_back({(header & 0x8000) != 0, header & 0x7FFFu, decoded.Output.size()});
        at += one.size();
    }
    return chunks;
}

std::string ReferenceDecoded(const Bytes& stream) {
    const test::Decoded decoded =
        test::ReferenceDecode(Text(stream), static_cast<std::int32_t>(stream.size()));
    EXPECT_FALSE(decoded.EndedShort);
    EXPECT_EQ(decoded.BytesRead, static_cast<std::int64_t>(stream.size()));
    return decoded.Output;
}

TEST(EncodeChunkStream, DecodesBackExactlyOnAnyNumberOfThreads) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.What);
        const Bytes stream = EncodeChunkStream(input.Data, 1);
        EXPECT_EQ(ReferenceDecoded(stream), Text(input.Data));
        EXPECT_EQ(EncodeChunkStream(input.Data, 8), stream);
        // Segment by segment, as a caller that streams a file does.
        Bytes pieces;
        for (std::size_t at = 0; at < input.Data.size(); at += EncodeSegmentSize) {
            EncodeSegment(std::span(input.Data)
                              .subspan(at, std::min(EncodeSegmentSize, input.Data.size() - at)),
                          pieces);
        }
        EXPECT_EQ(pieces, stream);
    }
}

TEST(EncodeChunkStream, ChunksStayInsideTheFormatAndRawWhereCodingDoesNotShrink) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.What);
        const Bytes stream = EncodeChunkStream(input.Data, 4);
        std::size_t decoded = 0;
        for (const Chunk& chunk : Chunks(stream)) {
            EXPECT_GT(chunk.Decoded, 0u);
            if (chunk.Raw) {
                EXPECT_EQ(chunk.Payload, chunk.Decoded);
            } else {
                EXPECT_LT(chunk.Payload, chunk.Decoded);
            }
            decoded += chunk.Decoded;
        }
        EXPECT_EQ(decoded, input.Data.size());
    }
    // Noise is stored, in raw chunks; a run takes one 17-bit copy for every
    // 18 bytes, and little more.
    for (const Chunk& chunk : Chunks(EncodeChunkStream(Random(100000, 256, 2), 1)))
        EXPECT_TRUE(chunk.Raw);
    EXPECT_LT(EncodeChunkStream(Bytes(300000, 'a'), 1).size(), 300000u / 18 * 17 / 8 + 64);
}

// No chunk's data lies in two segments: a segment's stream is whole chunks.
TEST(EncodeChunkStream, SegmentsAreEncodedApart) {
    const Bytes data = Words(2 * EncodeSegmentSize + 100, 13);
    Bytes second;
    EncodeSegment(std::span(data).subspan(EncodeSegmentSize, EncodeSegmentSize), second);
    const Bytes whole = EncodeChunkStream(data, 3);
    Bytes first;
    EncodeSegment(std::span(data).first(EncodeSegmentSize), first);
    ASSERT_GT(whole.size(), first.size() + second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(),
                           whole.begin() + static_cast<std::ptrdiff_t>(first.size())));
}

// The project's own decoder, on the stream held in memory, gives back every
// input and reads the whole stream.
TEST(EncodeChunkStream, TheFormatDecoderDecodesEveryStream) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.What);
        const Bytes stream = EncodeChunkStream(input.Data, 2);
        test::MemoryArchive archive(Text(stream));
        MemorySink sink;
        std::int64_t bytesRead = 0;
        const Status status = DecodeCompressed(*archive.Reader, sink,
                                               static_cast<std::int32_t>(stream.size()), bytesRead);
        EXPECT_FALSE(status.Failed());
        EXPECT_EQ(bytesRead, static_cast<std::int64_t>(stream.size()));
        EXPECT_EQ(sink.Stored, input.Data);
    }
}

// The pieces of the encoder on data over a fresh ring: its window, the
// longest matches and a cheapest parse.
struct Parsed {
    Bytes Window;
    std::vector<std::uint8_t> Lengths;
    std::vector<std::uint16_t> Distances;
    Prefixes Costs;
    std::vector<Token> Path;
    std::uint64_t Bits = 0;
};
Parsed Parse(const Bytes& data) {
    Parsed parsed;
    MakeFreshWindow(data, parsed.Window);
    parsed.Lengths.resize(data.size());
    parsed.Distances.resize(data.size());
    MatchFinder finder;
    FindLongestMatches(finder, parsed.Window, data.size(), parsed.Lengths.data(),
                       parsed.Distances.data());
    ShortestPrefixes(parsed.Lengths.data(), data.size(), parsed.Costs);
    parsed.Bits = PathTo(parsed.Costs, parsed.Distances.data(), data.size(), parsed.Path);
    return parsed;
}

// The longest match at a position by trying every distance.
std::size_t LongestByEverySource(const Bytes& window, std::size_t at) {
    const std::size_t limit = std::min(MaxMatch, window.size() - WindowPadding - at);
    std::size_t longest = 0;
    for (std::size_t distance = 1; distance <= RingSize; ++distance) {
        std::size_t length = 0;
        while (length < limit && window[at - distance + length] == window[at + length]) ++length;
        longest = std::max(longest, length);
    }
    return longest < MinMatch ? 0 : longest;
}

TEST(FindLongestMatches, FindsTheLongestMatchAtEveryPositionExactly) {
    const Input inputs[] = {
        {"two letters", Random(9000, 2, 20)},
        {"four letters", Random(9000, 4, 21)},
        {"text", Words(9000, 22)},
        {"spaces and letters",
         Joined({Bytes(10, ' '), Random(3000, 3, 23), Bytes(40, ' '), Words(5000, 24)})},
        {"period 4096", RepeatsAtRingSize(2 * RingSize + 100)},
        {"noise", Random(6000, 256, 25)},
        {"short", Of("  ab")},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.What);
        const Parsed parsed = Parse(input.Data);
        const Bytes& window = parsed.Window;
        const std::vector<std::uint8_t>& lengths = parsed.Lengths;
        const std::vector<std::uint16_t>& distances = parsed.Distances;
        for (std::size_t o = 0; o < input.Data.size(); ++o) {
            const std::size_t at = RingSize + o;
            ASSERT_EQ(lengths[o], LongestByEverySource(window, at)) << "at " << o;
            if (lengths[o] == 0) continue;
            // The distance found gives that length.
            ASSERT_GE(distances[o], 1);
            ASSERT_LE(distances[o], RingSize);
            for (std::size_t k = 0; k < lengths[o]; ++k)
                ASSERT_EQ(window[at - distances[o] + k], window[at + k]) << "at " << o;
        }
    }
}

// The cheapest cost of every prefix, the plain way: forward over every
// token length.
std::uint64_t CheapestByEveryStep(const std::vector<std::uint8_t>& lengths, std::size_t count) {
    std::vector<std::uint64_t> cost(count + 1, UINT64_MAX);
    cost[0] = 0;
    for (std::size_t p = 0; p < count; ++p) {
        cost[p + 1] = std::min(cost[p + 1], cost[p] + LiteralBits);
        for (std::size_t length = MinMatch; length <= lengths[p] && p + length <= count; ++length)
            cost[p + length] = std::min(cost[p + length], cost[p] + CopyBits);
    }
    return cost[count];
}

TEST(ShortestParse, IsACheapestParseAndDecodesBack) {
    const Input inputs[] = {
        {"two letters", Random(20000, 2, 30)},
        {"text", Words(30000, 31)},
        {"noise and runs", Joined({Random(500, 256, 32), Bytes(100, 'z'), Random(500, 256, 33)})},
        {"one byte", Of("q")},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.What);
        const Parsed parsed = Parse(input.Data);
        const std::vector<std::uint8_t>& lengths = parsed.Lengths;
        const std::uint64_t bits = parsed.Bits;
        EXPECT_EQ(bits, CheapestByEveryStep(lengths, input.Data.size()));
        // The path covers the input with copies no longer than the match
        // there, and its bytes are the input's.
        std::uint64_t sum = 0;
        std::size_t at = 0;
        Bytes produced(RingSize, ' ');
        for (const Token& token : parsed.Path) {
            sum += TokenBits(token);
            if (token.Length == 1) {
                produced.push_back(input.Data[at]);
            } else {
                ASSERT_LE(token.Length, lengths[at]);
                for (std::size_t k = 0; k < token.Length; ++k)
                    produced.push_back(produced[produced.size() - token.Distance]);
            }
            at += token.Length;
        }
        EXPECT_EQ(sum, bits);
        EXPECT_EQ(Bytes(produced.begin() + static_cast<std::ptrdiff_t>(RingSize), produced.end()),
                  input.Data);
    }
}

// Replays a parse over a fresh ring and returns the bytes it produces.
Bytes Produced(const std::vector<Token>& path, const Bytes& data) {
    std::size_t at = 0;
    Bytes produced(RingSize, ' ');
    for (const Token& token : path) {
        if (token.Length == 1) {
            produced.push_back(data[at]);
        } else {
            for (std::size_t k = 0; k < token.Length; ++k)
                produced.push_back(produced[produced.size() - token.Distance]);
        }
        at += token.Length;
    }
    return Bytes(produced.begin() + static_cast<std::ptrdiff_t>(RingSize), produced.end());
}

// A chunk inside a segment, parsed from the segment's prefixes and its own
// matches for its first RingSize bytes, costs what the chunk's bytes alone
// cost over a fresh ring, and its parse gives those bytes back: at the
// segment's start, past a ring's length into it, and where the chunk is
// shorter than a ring.
TEST(ChunkPath, CostsWhatTheChunkAloneCosts) {
    const Bytes segment = Joined({Words(30000, 60), Bytes(5000, ' '), Random(4000, 4, 61),
                                  Words(20000, 62), Periodic(9000, 11)});
    const Parsed whole = Parse(segment);
    const std::pair<std::size_t, std::size_t> chunks[] = {
        {0, 25000},     {0, segment.size()}, {6000, 40000},           {29990, 36000},
        {35000, 35100}, {35000, 45000},      {45001, segment.size()}, {12345, 12346},
    };
    for (const auto& [begin, end] : chunks) {
        SCOPED_TRACE(testing::Message() << begin << " to " << end);
        const Bytes data(segment.begin() + static_cast<std::ptrdiff_t>(begin),
                         segment.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<std::uint8_t> lengths = whole.Lengths;
        std::vector<std::uint16_t> distances = whole.Distances;
        std::size_t fresh = 0;
        if (begin != 0) {
            fresh = std::min(data.size(), RingSize);
            Bytes window;
            MakeFreshWindow(std::span(data).first(std::min(data.size(), fresh + MaxMatch)), window);
            MatchFinder finder;
            FindLongestMatches(finder, window, fresh, &lengths[begin], &distances[begin]);
        }
        Prefixes scratch;
        std::vector<Token> path;
        const std::uint64_t bits = ChunkPath(lengths.data(), distances.data(), whole.Costs, begin,
                                             end, fresh, scratch, path);
        EXPECT_EQ(bits, Parse(data).Bits);
        std::uint64_t sum = 0;
        for (const Token& token : path) sum += TokenBits(token);
        EXPECT_EQ(sum, bits);
        EXPECT_EQ(Produced(path, data), data);
    }
}

// A chunk of the cheapest parse is never larger than greedy longest
// matches of the same data.
TEST(EncodeChunkStream, OneChunkIsNoLargerThanGreedyLongestMatches) {
    for (const Bytes& data : {Words(20000, 40), Random(30000, 3, 41), Periodic(60000, 5)}) {
        std::size_t consumed = 0;
        const std::string greedy =
            test::EncodePayload(Text(data), MaxPayloadLength, consumed, test::Search::Exhaustive);
        ASSERT_EQ(consumed, data.size());
        const std::vector<Chunk> chunks = Chunks(EncodeChunkStream(data, 1));
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_LE(chunks[0].Payload, greedy.size());
    }
}

TEST(PlanChunks, CutsTheSegmentIntoChunksThatFit) {
    const Input inputs[] = {
        {"text", Words(EncodeSegmentSize, 50)},
        {"runs", Bytes(EncodeSegmentSize, 0)},
        {"text and noise", Joined({Words(70000, 51), Random(80000, 256, 52), Words(90000, 53)})},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.What);
        const Parsed parsed = Parse(input.Data);
        std::size_t at = 0;
        for (const ChunkPlan& chunk : PlanChunks(parsed.Window, parsed.Path)) {
            ASSERT_EQ(chunk.Begin, at);
            ASSERT_GT(chunk.End, chunk.Begin);
            if (chunk.Raw) {
                EXPECT_LE(chunk.End - chunk.Begin, MaxPayloadLength);
            } else {
                // The chunk's own cheapest parse, over a fresh ring, fits.
                const Bytes data(input.Data.begin() + static_cast<std::ptrdiff_t>(chunk.Begin),
                                 input.Data.begin() + static_cast<std::ptrdiff_t>(chunk.End));
                EXPECT_LE((Parse(data).Bits + 7) / 8, MaxPayloadLength);
            }
            at = chunk.End;
        }
        EXPECT_EQ(at, input.Data.size());
    }
}

// Tables of zeros and noise that alternate every 512 bytes: most noise
// goes in raw chunks of its own between short compressed chunks of the
// zeros, two cuts in 512 bytes (448 bytes of stream for each table; cuts
// at most one in 512 bytes gave 466, all but six chunks compressed).
TEST(PlanChunks, CutsCloseWhereDataAndNoiseAlternate) {
    Bytes data;
    for (std::uint32_t table = 0; table < 200; ++table) {
        data.insert(data.end(), 109, 0);
        const Bytes noise = Random(403, 256, 70 + table);
        data.insert(data.end(), noise.begin(), noise.end());
    }
    const Bytes stream = EncodeChunkStream(data, 1);
    EXPECT_EQ(ReferenceDecoded(stream), Text(data));
    std::size_t raw = 0;
    for (const Chunk& chunk : Chunks(stream)) raw += chunk.Raw ? 1 : 0;
    EXPECT_GE(raw, 100u);
    EXPECT_LT(stream.size(), 200u * 456);
}

}  // namespace
}  // namespace kalderex
