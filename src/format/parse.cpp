#include "format/parse.h"

#include <algorithm>
#include <array>
#include <limits>

#include "format/match_finder.h"

namespace kalderex::format {

std::uint64_t ShortestParse(const std::uint8_t* lengths, const std::uint16_t* distances,
                            std::size_t count, std::vector<std::uint8_t>& last,
                            std::vector<Token>& path) {
    // Forward relaxation: cost[p] is the cheapest way to reach p, last[p]
    // the length of the token that ends there on it. Only the next
    // MaxMatch positions are open at any time, so the costs live in a
    // small ring.
    constexpr std::uint32_t Unreached = std::numeric_limits<std::uint32_t>::max();
    constexpr std::size_t Span = 32;
    static_assert(Span > MaxMatch);
    std::array<std::uint32_t, Span> cost;
    cost.fill(Unreached);
    cost[0] = 0;
    last.assign(count + 1, 0);
    for (std::size_t p = 0; p < count; ++p) {
        // p + MaxMatch is first reached from here: clear what its slot held.
        cost[(p + MaxMatch) % Span] = Unreached;
        const std::uint32_t here = cost[p % Span];
        std::uint32_t& next = cost[(p + 1) % Span];
        if (here + LiteralBits < next) {
            next = here + LiteralBits;
            last[p + 1] = 1;
        }
        const std::size_t longest = std::min<std::size_t>(lengths[p], count - p);
        const std::uint32_t copy = here + CopyBits;
        for (std::size_t length = MinMatch; length <= longest; ++length) {
            std::uint32_t& there = cost[(p + length) % Span];
            if (copy < there) {
                there = copy;
                last[p + length] = static_cast<std::uint8_t>(length);
            }
        }
    }
    path.clear();
    for (std::size_t p = count; p > 0;) {
        Token token;
        token.Length = last[p];
        p -= token.Length;
        if (token.Length > 1) token.Distance = distances[p];
        path.push_back(token);
    }
    std::reverse(path.begin(), path.end());
    return cost[count % Span];
}

}  // namespace kalderex::format
