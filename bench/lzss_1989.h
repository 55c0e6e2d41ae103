// The yardstick of the chunk stream encoder: the LZSS coder of 1989 that
// the chunk format's compressed payload comes from (a 4096-byte ring that
// starts as spaces with its write position at 4078, copies of 3 to 18
// bytes, a flag byte before every eight tokens). It runs over the whole
// input as one stream, with one ring that never restarts and no chunk
// headers, and takes at every position the longest match its binary
// search tree finds among the 4078 positions before it (greedy, no look
// ahead). Written here from the algorithm, on memory, for its size and
// its speed.
#pragma once

#include <span>
#include <vector>

namespace kalderex::bench {

// The coded stream of data: groups of a flag byte (bit i set for a
// literal) and up to eight tokens, a literal its byte, a copy two bytes (the
// absolute ring position of its source in 12 bits, its length - 3 in 4).
std::vector<unsigned char> Lzss1989Encode(std::span<const unsigned char> data);

// Decodes such a stream back (every byte of it), to check the coder.
std::vector<unsigned char> Lzss1989Decode(std::span<const unsigned char> stream);

}  // namespace kalderex::bench
