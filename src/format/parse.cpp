#include "format/parse.h"

#include <algorithm>
#include <array>
#include <bit>

#include "format/chunk_format.h"
#include "format/match_finder.h"

namespace kalderex {
namespace {

// Costs are kept modulo 2^16: neighbouring positions' costs differ by at
// most a literal's 9 bits (a literal steps one byte; a copy of 4 or more
// shortened by one costs the same, one of 3 is one bit cheaper than three
// literals), so all the costs compared at once lie within a few hundred
// bits of each other and their differences are exact as 16-bit numbers.
using Cost = std::uint16_t;

std::int16_t Difference(Cost a, Cost b) {
    return static_cast<std::int16_t>(static_cast<Cost>(a - b));
}
Cost Least(Cost a, Cost b) { return Difference(a, b) < 0 ? a : b; }

// The least costs of the spans of 2, 4 and 8 positions starting at each of
// the last few positions (a ring: the parse only looks 18 ahead), so that
// the least cost of any span of up to 16 is that of two spans that overlap.
class SpanMinima {
public:
    // Enters position p, whose cost is rest[p], the costs after it entered
    // before.
    void Enter(const Cost* rest, std::size_t p) {
        Span(1, p) = Least(rest[0], rest[1]);
        Span(2, p) = Least(Span(1, p), Span(1, p + 2));
        Span(3, p) = Least(Span(2, p), Span(2, p + 4));
    }
    // The least of rest[from] to rest[to] (1 to 16 positions, all entered).
    Cost Over(const Cost* rest, std::size_t from, std::size_t to) {
        const std::size_t count = to - from + 1;
        if (count == 1) return rest[from];
        const int level = std::min(static_cast<int>(std::bit_width(count)) - 1, 3);
        return Least(Span(level, from), Span(level, to + 1 - (std::size_t{1} << level)));
    }

private:
    static constexpr std::size_t Slots = 32;
    Cost& Span(int level, std::size_t p) {
        return spans_[static_cast<std::size_t>(level)][p % Slots];
    }
    std::array<std::array<Cost, Slots>, 4> spans_{};
};

}  // namespace

std::uint64_t ShortestParse(const std::uint8_t* lengths, const std::uint16_t* distances,
                            std::size_t count, std::vector<std::uint16_t>& rest,
                            std::vector<Token>& path) {
    // Backward: rest[p] is the cheapest cost from p to the end. From p a
    // literal reaches p + 1 and a copy any of p + 3 to p + longest (cut at
    // the end), at the same price, so the copy goes to the cheapest of
    // those.
    rest.assign(count + 1, 0);
    SpanMinima minima;
    for (std::size_t p = count; p-- > 0;) {
        const std::size_t longest = std::min<std::size_t>(lengths[p], count - p);
        Cost best = static_cast<Cost>(rest[p + 1] + LiteralBits);
        if (longest >= MinMatch) {
            const Cost copy =
                static_cast<Cost>(minima.Over(&rest[0], p + MinMatch, p + longest) + CopyBits);
            best = Least(copy, best);
        }
        rest[p] = best;
        minima.Enter(&rest[p], p);
    }
    // Forward along the cheapest steps: a literal where it is one, else the
    // shortest copy that is (any would do).
    path.clear();
    std::uint64_t bits = 0;
    for (std::size_t p = 0; p < count;) {
        Token token;
        if (rest[p] != static_cast<Cost>(rest[p + 1] + LiteralBits)) {
            std::uint32_t length = MinMatch;
            while (static_cast<Cost>(rest[p + length] + CopyBits) != rest[p]) ++length;
            token.Length = static_cast<std::uint8_t>(length);
            token.Distance = distances[p];
        }
        path.push_back(token);
        bits += TokenBits(token);
        p += token.Length;
    }
    return bits;
}

}  // namespace kalderex
