#include "format/encode.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kalderex::format {
namespace {

constexpr std::size_t MaxPayload = 0x7FFF;
constexpr unsigned RawFlag = 0x8000;

void AppendRawChunks(std::span<const unsigned char> data, std::vector<unsigned char>& out) {
    while (!data.empty()) {
        std::size_t length = std::min(data.size(), MaxPayload);
        unsigned header = RawFlag | static_cast<unsigned>(length);
        out.push_back(static_cast<unsigned char>(header >> 8));
        out.push_back(static_cast<unsigned char>(header & 0xFF));
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        data = data.subspan(length);
    }
}

}  // namespace

void EncodeSegment(std::span<const unsigned char> segment, std::vector<unsigned char>& out) {
    AppendRawChunks(segment, out);
}

void EncodeSegments(std::span<const std::span<const unsigned char>> segments,
                    std::span<std::vector<unsigned char>> streams, unsigned threads) {
    // Workers take the next segment in turn; each writes only its own
    // stream, so the order of taking changes no byte.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < segments.size(); i = next++) {
            streams[i].clear();
            EncodeSegment(segments[i], streams[i]);
        }
    };
    std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), segments.size());
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < helpers; ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
}

std::vector<unsigned char> EncodeChunkStream(std::span<const unsigned char> data, unsigned threads) {
    std::vector<std::span<const unsigned char>> segments;
    for (std::size_t at = 0; at < data.size(); at += EncodeSegmentSize)
        segments.push_back(data.subspan(at, std::min(EncodeSegmentSize, data.size() - at)));
    std::vector<std::vector<unsigned char>> streams(segments.size());
    EncodeSegments(segments, streams, threads);
    std::vector<unsigned char> stream;
    for (const std::vector<unsigned char>& part : streams) stream.insert(stream.end(), part.begin(), part.end());
    return stream;
}

}  // namespace kalderex::format
