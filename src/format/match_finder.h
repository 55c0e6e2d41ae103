// The longest match at every position, the search that the encoder's parse
// is built on.
//
// A compressed chunk may copy 3 to 18 bytes from anywhere in the 4096 bytes
// before the write position: from the ring's initial spaces, from bytes the
// copy itself produces, and from exactly 4096 places back (the position
// being written, which still holds its old byte when it is read). Since
// every copy costs the same whatever its length and source, the parse only
// needs the longest match at each position, together with one distance at
// which it is found; every shorter length is a match at that distance too.
//
// The search is a binary tree of the suffixes in the window (the one of
// LZMA's bt match finders), sorted on their first 18 bytes, one tree per
// hash of the first three bytes. It has no depth limit, so the length it
// finds is exactly the longest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/chunk_format.h"

namespace kalderex {

// A window as the chunk coder sees it: RingSize spaces (the fresh ring),
// then data, then WindowPadding bytes that are not part of it (the search
// reads eight bytes at a time). Window position RingSize is the chunk's
// first byte.
inline constexpr std::size_t WindowPadding = 16;
// Sets window to the fresh window of data (its storage kept for reuse).
void MakeFreshWindow(std::span<const unsigned char> data, std::vector<unsigned char>& window);

// The search's working set (hash heads and tree links, up to 130 KiB),
// kept between calls so that no call allocates.
struct MatchFinder {
    int HashBits = 0;
    std::vector<std::uint32_t> Heads;
    std::vector<std::uint32_t> Links;
};

// For each of the first `count` data bytes of a fresh window (data offset
// o at window position RingSize + o), writes the length of the longest
// match among the RingSize positions before it (0 where it is shorter than
// MinMatch) to lengths[o], and one distance (1 to RingSize) at which it is
// found to distances[o]. A match reads no further than the window's data.
// The window holds fewer than 2^31 bytes (a segment's is a few hundred KiB).
void FindLongestMatches(MatchFinder& finder, std::span<const unsigned char> window,
                        std::size_t count, std::uint8_t* lengths, std::uint16_t* distances);

}  // namespace kalderex
