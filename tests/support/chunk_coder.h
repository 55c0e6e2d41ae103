// The chunk stream of compressed entries, made and read for tests and
// benchmarks: an LZSS encoder for compressed chunks, raw chunks, packers
// that split any data into a stream of both, and a plain decoder that
// follows the ring algorithm step by step, to hold the tool's decoder to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace kalderex::test {

inline constexpr std::size_t MaxPayload = 32767;

// How the greedy encoder looks for the longest match at a position: along
// at most 32 earlier positions of the same hash (quick, and what the sample
// archive and the seeds were made with), or along all of them in the window
// (exactly the longest: the baseline the encoder's benchmark compares with).
enum class Search { Chained, Exhaustive };

// Encodes a prefix of data as one compressed chunk payload of at most
// maxPayload bytes (and at most 32767): greedy longest matches over a fresh
// ring of spaces whose write position starts at 4078, so a match may reach
// into the initial spaces and may overlap the bytes it produces (a run is
// one literal and references of distance 1). Sets consumed to the length of
// the prefix encoded.
std::string EncodePayload(std::string_view data, std::size_t maxPayload, std::size_t& consumed,
                          Search search = Search::Chained);

// A chunk with its header: raw (data at most 32767 bytes), or compressed
// (the whole data must fit one payload; throws otherwise).
std::string RawChunk(std::string_view data);
std::string CompressedChunk(std::string_view data);

// The stream a packer would write: compressed chunks of up to 32767 payload
// bytes, and a raw chunk wherever coding would not make the data smaller.
std::string PackStream(std::string_view data, Search search = Search::Chained);

// A stream of random chunk kinds and sizes (some of them empty), for
// property tests. Decodes to data.
std::string PackRandomly(std::string_view data, std::mt19937& random);

struct Decoded {
    std::string Output;  // every byte produced, up to a short read
    std::int64_t BytesRead = 0;
    bool EndedShort = false;  // a read found the end of the stream
};

// Decodes like the tool's decoder must, the slow way: a 4096-byte ring, a
// read per byte, every rule as stated. Stops at the first read past the end
// of the stream.
Decoded ReferenceDecode(std::string_view stream, std::int32_t compressedSize);

}  // namespace kalderex::test
