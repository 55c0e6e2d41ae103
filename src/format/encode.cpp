#include "format/encode.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "format/chunk_format.h"
#include "format/match_finder.h"
#include "format/parse.h"
#include "format/parse_chunks.h"

namespace kalderex {
namespace {

void AppendHeader(unsigned header, std::vector<unsigned char>& out) {
    out.push_back(static_cast<unsigned char>(header >> 8));
    out.push_back(static_cast<unsigned char>(header & 0xFF));
}

void AppendRawChunk(std::span<const unsigned char> data, std::vector<unsigned char>& out) {
    AppendHeader(RawChunkFlag | static_cast<unsigned>(data.size()), out);
    out.insert(out.end(), data.begin(), data.end());
}

// The payload of a compressed chunk: a flag byte before every eight
// tokens (bit i for token i, 1 a literal), a literal as its byte, a copy as
// the absolute ring position of its source (12 bits) and its length - 3.
void AppendPayload(std::span<const Token> tokens, std::span<const unsigned char> data,
                   std::vector<unsigned char>& payload) {
    std::size_t flags = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token token = tokens[i];
        if (i % GroupTokens == 0) {
            flags = payload.size();
            payload.push_back(0);
        }
        if (token.Length == 1) {
            payload[flags] = static_cast<unsigned char>(payload[flags] | 1u << (i % GroupTokens));
            payload.push_back(data[at]);
        } else {
            // The ring position written `at` bytes after the start holds
            // the chunk's byte `at`; the source lies Distance before it.
            const unsigned position =
                (RingStart + static_cast<unsigned>(at) - token.Distance) % RingSize;
            payload.push_back(static_cast<unsigned char>(position & 0xFF));
            payload.push_back(
                static_cast<unsigned char>((position >> 4 & 0xF0) | (token.Length - MinMatch)));
        }
        at += token.Length;
    }
}

// One segment's working set: the matches at every byte, the least costs
// of its prefixes, the parse and the payload being written.
struct SegmentCoder {
    MatchFinder Finder;
    std::vector<unsigned char> Window;       // the segment's
    std::vector<unsigned char> ChunkWindow;  // a chunk's first bytes
    std::vector<std::uint8_t> Lengths;
    std::vector<std::uint16_t> Distances;
    Prefixes Segment;
    Prefixes Chunk;  // a later chunk's own, where they differ
    std::vector<Token> Path;
    std::vector<Token> ChunkPath;
    std::vector<unsigned char> Payload;
};

void AppendChunk(SegmentCoder& coder, std::span<const unsigned char> segment,
                 const ChunkPlan& chunk, std::vector<unsigned char>& out) {
    const std::span<const unsigned char> data =
        segment.subspan(chunk.Begin, chunk.End - chunk.Begin);
    if (chunk.Raw) {
        AppendRawChunk(data, out);
        return;
    }
    const std::vector<Token>* tokens = &coder.Path;
    if (chunk.Begin != 0 || chunk.End != segment.size()) {
        std::size_t fresh = 0;
        if (chunk.Begin != 0) {
            // The matches of the chunk's first RingSize bytes, over its own
            // fresh ring; further on, every source lies inside the chunk and
            // the segment's matches hold as they are.
            fresh = std::min(data.size(), RingSize);
            MakeFreshWindow(segment.subspan(chunk.Begin, std::min(segment.size() - chunk.Begin,
                                                                  fresh + MaxMatch)),
                            coder.ChunkWindow);
            FindLongestMatches(coder.Finder, coder.ChunkWindow, fresh, &coder.Lengths[chunk.Begin],
                               &coder.Distances[chunk.Begin]);
        }
        ChunkPath(coder.Lengths.data(), coder.Distances.data(), coder.Segment, chunk.Begin,
                  chunk.End, fresh, coder.Chunk, coder.ChunkPath);
        tokens = &coder.ChunkPath;
    }
    coder.Payload.clear();
    AppendPayload(*tokens, data, coder.Payload);
    // A chunk whose coding is not smaller than its data is raw. The plan
    // already stores such chunks (its prices are upper bounds); the rule is
    // kept here, where the chunk is written, all the same.
    if (coder.Payload.size() >= data.size() && data.size() <= MaxPayloadLength) {
        AppendRawChunk(data, out);
        return;
    }
    // The plan makes every chunk fit; were it ever wrong, raw chunks keep
    // the stream valid rather than a header with its length cut.
    if (coder.Payload.size() > MaxPayloadLength) {
        for (std::size_t at = 0; at < data.size(); at += MaxPayloadLength)
            AppendRawChunk(data.subspan(at, std::min(MaxPayloadLength, data.size() - at)), out);
        return;
    }
    AppendHeader(static_cast<unsigned>(coder.Payload.size()), out);
    out.insert(out.end(), coder.Payload.begin(), coder.Payload.end());
}

void EncodeOneSegment(SegmentCoder& coder, std::span<const unsigned char> segment,
                      std::vector<unsigned char>& out) {
    if (segment.empty()) return;
    MakeFreshWindow(segment, coder.Window);
    coder.Lengths.resize(segment.size());
    coder.Distances.resize(segment.size());
    FindLongestMatches(coder.Finder, coder.Window, segment.size(), coder.Lengths.data(),
                       coder.Distances.data());
    ShortestPrefixes(coder.Lengths.data(), segment.size(), coder.Segment);
    PathTo(coder.Segment, coder.Distances.data(), segment.size(), coder.Path);
    for (const ChunkPlan& chunk : PlanChunks(coder.Window, coder.Path))
        AppendChunk(coder, segment, chunk, out);
}

// Longer input is taken as the segments it holds, so the stream is the
// same as EncodeChunkStream's.
void EncodeSegmentWith(SegmentCoder& coder, std::span<const unsigned char> segment,
                       std::vector<unsigned char>& out) {
    for (std::size_t at = 0; at < segment.size(); at += EncodeSegmentSize) {
        EncodeOneSegment(
            coder, segment.subspan(at, std::min(EncodeSegmentSize, segment.size() - at)), out);
    }
}

}  // namespace

void EncodeSegment(std::span<const unsigned char> segment, std::vector<unsigned char>& out) {
    SegmentCoder coder;
    EncodeSegmentWith(coder, segment, out);
}

void EncodeSegments(std::span<const std::span<const unsigned char>> segments,
                    std::span<std::vector<unsigned char>> streams, unsigned threads) {
    // Workers take the next segment in turn; each writes only its own
    // stream, so the order of taking changes no byte.
    std::atomic<std::size_t> next{0};
    // Each worker keeps one working set for all the segments it takes.
    auto work = [&] {
        SegmentCoder coder;
        for (std::size_t i = next++; i < segments.size(); i = next++) {
            streams[i].clear();
            streams[i].reserve(segments[i].size() + segments[i].size() / 16 + 16);
            EncodeSegmentWith(coder, segments[i], streams[i]);
        }
    };
    std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), segments.size());
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < helpers; ++i) {
        // A host that cannot start another thread (a limit reached, a
        // browser without threads) gets the work done by those running.
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : pool) thread.join();
}

std::vector<unsigned char> EncodeChunkStream(std::span<const unsigned char> data,
                                             unsigned threads) {
    std::vector<std::span<const unsigned char>> segments;
    for (std::size_t at = 0; at < data.size(); at += EncodeSegmentSize)
        segments.push_back(data.subspan(at, std::min(EncodeSegmentSize, data.size() - at)));
    std::vector<std::vector<unsigned char>> streams(segments.size());
    EncodeSegments(segments, streams, threads);
    std::vector<unsigned char> stream;
    for (const std::vector<unsigned char>& part : streams)
        stream.insert(stream.end(), part.begin(), part.end());
    return stream;
}

}  // namespace kalderex
