// The encoder of the chunk stream that compressed entries hold: the inverse
// of the decoder, for writing archives.
//
// A file's data is cut into segments of EncodeSegmentSize bytes (the last
// one shorter); each segment becomes whole chunks of its own, so segments
// are encoded independently, on as many threads as there are, and their
// chunk streams joined in order are the file's stream. Inside a segment the
// encoder picks the chunk cuts and, in every compressed chunk, the parse of
// least payload; a chunk whose coding would not be smaller than its data
// is written raw.
//
// Everything here is pure computation on memory: no file, no failure path.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kalderex {

// The fixed segment size: a constant of the format's encoder, never a
// setting, since the bytes written depend on it.
inline constexpr std::size_t EncodeSegmentSize = std::size_t{256} * 1024;

// Appends to out the chunk stream of one segment, on the calling thread
// (longer input is taken as the segments it holds, so a file's segments in
// turn, or the whole file, give EncodeChunkStream's bytes). The same bytes
// on every call; an empty segment appends nothing.
void EncodeSegment(std::span<const unsigned char> segment, std::vector<unsigned char>& out);

// Encodes independent segments, of one file or of many, on up to `threads`
// threads (0 counts as 1; 1 starts no thread, the one choice where the
// build has no threads, as in the browser): streams[i] is set to the chunk
// stream of segments[i]. streams must have as many elements as segments.
// The bytes never depend on threads; where fewer threads start than asked,
// those that run do the work.
void EncodeSegments(std::span<const std::span<const unsigned char>> segments,
                    std::span<std::vector<unsigned char>> streams, unsigned threads);

// The chunk stream of a whole file: its segments encoded on up to `threads`
// threads (0 counts as 1) and joined in order. The bytes never depend on
// threads. An empty file gives an empty stream.
std::vector<unsigned char> EncodeChunkStream(std::span<const unsigned char> data, unsigned threads);

}  // namespace kalderex
