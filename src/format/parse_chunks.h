// Where a segment's chunks are cut, and which of them are raw.
//
// Every compressed chunk starts with a fresh ring, so a cut costs the
// copies after it that reached back across it. The plan starts from one
// cheapest parse of the whole segment as if it were one chunk (a ring that
// never restarts) and prices each possible cut by the copies of that parse
// it would break: a copy whose source lies before the cut, in bytes that
// are not spaces (the fresh ring's spaces serve as well), becomes literals.
// That price is an upper bound: the copies that stay valid and the
// literals for the broken ones form a parse of the chunk, so a chunk
// planned to fit fits. Then the cuts are a shortest path too, over the
// token boundaries of the parse, each chunk priced as compressed (its
// share of the parse plus its first cut's price) or raw (its length, when
// that is at most the raw limit and not more).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "format/parse.h"

namespace kalderex {

struct ChunkPlan {
    std::size_t Begin = 0;  // data offsets in the segment, End not included
    std::size_t End = 0;
    bool Raw = false;
};

// The chunks of a segment, back to back from 0 to the segment's end.
// window is the segment's fresh window (MakeFreshWindow), path a cheapest parse
// of the whole segment over it.
std::vector<ChunkPlan> PlanChunks(std::span<const unsigned char> window,
                                  std::span<const Token> path);

}  // namespace kalderex
