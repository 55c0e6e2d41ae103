// The parse of least payload of one chunk: a shortest path over its bytes.
//
// A literal costs 9 bits (its byte and its flag bit), a copy 17 (two bytes
// and a flag bit), whatever the copy's length and source; a payload of B
// bits takes ceil(B / 8) bytes. So the cheapest payload is the shortest
// path from the chunk's first byte to its end, where from each position a
// literal steps one byte and a copy steps 3 up to the longest match there.
//
// The path is found forward: the least cost of every prefix, each with the
// last token of one cheapest parse of it. The prefixes of a segment serve
// every chunk that starts where the segment does, whatever its end; a chunk
// that starts later has other matches only in its first RingSize bytes (its
// own fresh ring), and once its prefix costs differ from the segment's by
// one constant over MaxMatch positions in a row past them, they differ by
// that constant to the end, with the same last tokens, so only that stretch
// is parsed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalderex {

inline constexpr std::uint32_t LiteralBits = 9;
inline constexpr std::uint32_t CopyBits = 17;

// One token of a parse: a literal (Length 1), or a copy of Length bytes
// (MinMatch to MaxMatch) from Distance bytes back.
struct Token {
    std::uint16_t Distance = 0;
    std::uint8_t Length = 1;
};

inline std::uint32_t TokenBits(Token token) { return token.Length == 1 ? LiteralBits : CopyBits; }

// The least cost of every prefix of some bytes, two bytes a prefix: Steps[k]
// for the first k bytes (k = 0 to Count) holds that cost in bits modulo
// 2^11, times 32, plus the length of the last token of one cheapest parse
// of them (0 for k = 0). Neighbouring prefixes' costs differ by at most a
// literal's bits, so the costs compared at any time lie within a few
// hundred bits of each other and their differences are exact modulo 2^11;
// whole costs are counted along a path.
struct Prefixes {
    std::size_t Count = 0;
    std::vector<std::uint16_t> Steps;
};

// Sets prefixes to the least costs of every prefix of the first `count`
// bytes, given the longest match at each of them (lengths and distances as
// FindLongestMatches writes them; a match is cut at `count`).
void ShortestPrefixes(const std::uint8_t* lengths, std::size_t count, Prefixes& prefixes);

// Sets path to the tokens, in order, of a cheapest parse of the first `end`
// bytes (end at most prefixes.Count) and returns its cost in bits.
std::uint64_t PathTo(const Prefixes& prefixes, const std::uint16_t* distances, std::size_t end,
                     std::vector<Token>& path);

// Sets path to the tokens of a cheapest parse of the bytes from begin to
// end of a segment whose prefixes are `segment`, for a chunk that starts at
// begin with a fresh ring: lengths[begin + o] and distances[begin + o] hold
// the chunk's own matches for o below `fresh`, the segment's beyond.
// Returns the parse's cost in bits. `scratch` is the chunk's own prefixes.
std::uint64_t ChunkPath(const std::uint8_t* lengths, const std::uint16_t* distances,
                        const Prefixes& segment, std::size_t begin, std::size_t end,
                        std::size_t fresh, Prefixes& scratch, std::vector<Token>& path);

}  // namespace kalderex
