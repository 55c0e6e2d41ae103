#include "optimal_parse.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace kalderex::bench {
namespace {

constexpr std::size_t Ring = 4096;
constexpr std::size_t Shortest = 3;
constexpr std::size_t LongestCopy = 18;
constexpr std::size_t MostPayload = 32767;
constexpr std::uint64_t Literal = 9;
constexpr std::uint64_t Copy = 17;
constexpr std::uint64_t Unreached = std::numeric_limits<std::uint64_t>::max() / 4;

// Forward from begin: bits[k] is the least payload of the chunk's first k
// bytes, for k up to the returned count (the walk stops where even the
// cheapest prefix passes the payload limit).
std::size_t ForwardParse(const EveryMatch& matches, std::size_t begin, std::size_t end,
                         std::vector<std::uint64_t>& bits) {
    const std::size_t span = end - begin;
    bits.assign(span + 1, Unreached);
    bits[0] = 0;
    std::size_t k = 0;
    for (; k < span; ++k) {
        if (bits[k] > 8 * MostPayload + 8 * Literal * LongestCopy) break;
        bits[k + 1] = std::min(bits[k + 1], bits[k] + Literal);
        const std::size_t longest = matches.Longest(begin + k, begin, end);
        for (std::size_t length = Shortest; length <= longest; ++length)
            bits[k + length] = std::min(bits[k + length], bits[k] + Copy);
    }
    return k;
}

}  // namespace

EveryMatch::EveryMatch(std::span<const unsigned char> data)
    : data_(data), leastDistance_(data.size()) {
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::array<std::uint16_t, 19>& least = leastDistance_[i];
        least.fill(0);
        const std::size_t cap = std::min(LongestCopy, n - i);
        if (cap < Shortest) continue;
        std::size_t best = Shortest - 1;
        for (std::size_t distance = 1; distance <= std::min(i, Ring); ++distance) {
            const unsigned char* here = &data[i];
            const unsigned char* there = here - distance;
            std::size_t length = 0;
            while (length < cap && here[length] == there[length]) ++length;
            if (length > best) {
                for (std::size_t l = best + 1; l <= length; ++l)
                    least[l] = static_cast<std::uint16_t>(distance);
                best = length;
                if (best == cap) break;
            }
        }
    }
}

std::size_t EveryMatch::Longest(std::size_t at, std::size_t begin, std::size_t end) const {
    const std::size_t cap = std::min(LongestCopy, end - at);
    if (cap < Shortest) return 0;
    const std::size_t history = at - begin;  // the chunk's bytes before `at`
    std::size_t best = 0;
    for (std::size_t length = cap; length >= Shortest; --length) {
        const std::uint16_t distance = leastDistance_[at][length];
        if (distance != 0 && distance <= history) {
            best = length;
            break;
        }
    }
    // Sources in the ring's spaces: `lead` spaces, then the chunk's first
    // bytes (a source 18 or more spaces back reads spaces only); the
    // farthest lies 4096 back.
    if (history < Ring) {
        const std::size_t farthest = std::min(LongestCopy, Ring - history);
        for (std::size_t lead = 1; lead <= farthest && best < cap; ++lead) {
            std::size_t length = 0;
            while (length < cap && length < lead && data_[at + length] == ' ') ++length;
            if (length == lead) {
                while (length < cap && data_[at + length] == data_[begin + length - lead]) ++length;
            }
            best = std::max(best, length);
        }
    }
    return best >= Shortest ? best : 0;
}

std::uint64_t LeastChunkBits(const EveryMatch& matches, std::size_t begin, std::size_t end) {
    const std::size_t span = end - begin;
    std::vector<std::uint64_t> cost(span + 1, Unreached);
    cost[0] = 0;
    for (std::size_t k = 0; k < span; ++k) {
        cost[k + 1] = std::min(cost[k + 1], cost[k] + Literal);
        const std::size_t longest = matches.Longest(begin + k, begin, end);
        for (std::size_t length = Shortest; length <= longest; ++length)
            cost[k + length] = std::min(cost[k + length], cost[k] + Copy);
    }
    return cost[span];
}

std::uint64_t LeastStreamBytes(const EveryMatch& matches, std::size_t grid) {
    const std::size_t n = matches.Size();
    // least[x]: the fewest bytes for the first x bytes as whole chunks.
    std::vector<std::uint64_t> least(n + 1, Unreached);
    least[0] = 0;
    // The starts of the raw chunks that may end at x: those at most
    // MostPayload back, kept with their least[y] - y increasing.
    std::deque<std::size_t> rawStarts;
    std::vector<std::uint64_t> bits;
    for (std::size_t x = 0; x <= n; ++x) {
        // Every chunk that ends at x began before it: least[x] is final.
        while (!rawStarts.empty() && rawStarts.front() + MostPayload < x) rawStarts.pop_front();
        if (!rawStarts.empty()) {
            const std::size_t y = rawStarts.front();
            least[x] = std::min(least[x], least[y] + 2 + (x - y));
        }
        if (x == n) break;
        const auto value = [&](std::size_t y) { return least[y] - y; };
        while (!rawStarts.empty() && value(rawStarts.back()) >= value(x)) rawStarts.pop_back();
        rawStarts.push_back(x);
        if (x % grid != 0 || least[x] >= Unreached) continue;
        const std::size_t reached = ForwardParse(matches, x, n, bits);
        for (std::size_t length = 1; length <= reached; ++length) {
            const std::uint64_t payload = (bits[length] + 7) / 8;
            if (payload > MostPayload) continue;
            least[x + length] = std::min(least[x + length], least[x] + 2 + payload);
        }
    }
    return least[n];
}

}  // namespace kalderex::bench
