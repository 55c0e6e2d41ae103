// The parse of least payload of one chunk: a shortest path over its bytes.
//
// A literal costs 9 bits (its byte and its flag bit), a copy 17 (two bytes
// and a flag bit), whatever the copy's length and source; a payload of B
// bits takes ceil(B / 8) bytes. So the cheapest payload is the shortest
// path from the chunk's first byte to its end, where from each position a
// literal steps one byte and a copy steps 3 up to the longest match there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// Sets path to the tokens, in order, of a cheapest parse of the first
// `count` bytes, given the longest match at each of them (lengths and
// distances as FindLongestMatches writes them; a match is cut at `count`).
// Returns the parse's cost in bits. `rest` is scratch.
std::uint64_t ShortestParse(const std::uint8_t* lengths, const std::uint16_t* distances,
                            std::size_t count, std::vector<std::uint16_t>& rest,
                            std::vector<Token>& path);

}  // namespace kalderex
