// The least chunk stream of small inputs, found the slow way, to hold the
// encoder to: every source of every copy is tried (every distance from 1 to
// 4096, every length from 3 to 18, sources in the fresh ring's spaces and
// sources that overlap the bytes the copy produces), each chunk's parse is
// a shortest path over all of them, and the chunks are chosen by a shortest
// path over their starts and ends, raw chunks among them. Nothing here is
// shared with the encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalderex::bench {

// Every match in one input, found by trying every distance: for each
// position and each length 3 to 18 the least distance, among sources in
// the input itself, at which a match at least that long starts (the
// sources in a fresh ring's spaces are tried per chunk).
class EveryMatch {
public:
    explicit EveryMatch(std::span<const unsigned char> data);

    // The longest match at position `at` in a compressed chunk that starts
    // at `begin` (a fresh ring there) and ends at `end`; 0 below 3.
    std::size_t Longest(std::size_t at, std::size_t begin, std::size_t end) const;

    std::size_t Size() const { return data_.size(); }

private:
    std::span<const unsigned char> data_;
    std::vector<std::array<std::uint16_t, 19>> leastDistance_;  // 0: none
};

// The least payload, in bits (9 a literal, 17 a copy), of one compressed
// chunk holding the bytes from begin to end.
std::uint64_t LeastChunkBits(const EveryMatch& matches, std::size_t begin, std::size_t end);

// The least chunk stream, in bytes (headers included), of the whole input:
// raw chunks start and end anywhere; compressed chunks end anywhere and
// start at multiples of `grid` (1: anywhere).
std::uint64_t LeastStreamBytes(const EveryMatch& matches, std::size_t grid);

}  // namespace kalderex::bench
