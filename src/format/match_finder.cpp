#include "format/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kalderex {
namespace {

// Heads for the hashes of the first three bytes: up to 2^14 of them, fewer
// for a short window (so that a small file does not pay for clearing them).
constexpr int MostHashBits = 14;
constexpr int LeastHashBits = 8;
// Tree links by position modulo LinkSlots: more slots than the window
// holds, so no live position shares its slot.
constexpr std::size_t LinkSlots = 2 * RingSize;
// No position: one so far behind every window position (all below 2^31)
// that the walk's test of the window's reach ends at it too, with no test
// of its own.
constexpr std::uint32_t None = 0x80000000;

std::uint32_t Hash3(const unsigned char* bytes, int bits) {
    std::uint32_t v = bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
                      static_cast<std::uint32_t>(bytes[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}

std::uint64_t Load8(const unsigned char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// How many of the bytes from `length` on agree, up to limit: eight at a
// time (the window's padding lets a load reach past its end).
std::uint32_t Agree(const unsigned char* a, const unsigned char* b, std::uint32_t length,
                    std::uint32_t limit) {
    while (length < limit) {
        const std::uint64_t differ = Load8(a + length) ^ Load8(b + length);
        if (differ != 0) {
            // The first byte in memory that differs.
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                       : std::countl_zero(differ);
            length += static_cast<std::uint32_t>(bit / 8);
            return std::min(length, limit);
        }
        length += 8;
    }
    return limit;
}

// Enters position `at` at the root of its tree and returns the longest
// match found on the way down (length 0 below MinMatch). The tree holds
// only positions inside the window: a link to an older one ends the walk,
// and every position below it is older still, since each new position
// becomes its tree's root.
struct Found {
    std::uint32_t Length = 0;
    std::uint32_t Distance = 0;
};
Found Insert(MatchFinder& finder, const unsigned char* window, std::uint32_t at,
             std::uint32_t limit) {
    Found best;
    std::uint32_t& head = finder.Heads[Hash3(window + at, finder.HashBits)];
    std::uint32_t candidate = head;
    head = at;
    std::uint32_t* links = finder.Links.data();
    // The two open links: where the next smaller and the next greater
    // suffix go, and how many bytes they are known to share with `at`.
    std::uint32_t* smaller = &links[2 * (at % LinkSlots)];
    std::uint32_t* greater = smaller + 1;
    std::uint32_t smallerShared = 0;
    std::uint32_t greaterShared = 0;
    const unsigned char* current = window + at;
    for (;;) {
        if (at - candidate > RingSize) {
            *smaller = None;
            *greater = None;
            return best;
        }
        std::uint32_t* pair = &links[2 * (candidate % LinkSlots)];
        const unsigned char* other = window + candidate;
        const std::uint32_t length =
            Agree(other, current, std::min(smallerShared, greaterShared), limit);
        if (length > best.Length) {
            best.Length = length;
            best.Distance = at - candidate;
        }
        if (length == limit) {
            // The same first `limit` bytes: the new position takes the old
            // one's place, children and all.
            *smaller = pair[0];
            *greater = pair[1];
            return best;
        }
        if (other[length] < current[length]) {
            *smaller = candidate;
            smaller = &pair[1];
            candidate = *smaller;
            smallerShared = length;
        } else {
            *greater = candidate;
            greater = &pair[0];
            candidate = *greater;
            greaterShared = length;
        }
    }
}

}  // namespace

void MakeFreshWindow(std::span<const unsigned char> data, std::vector<unsigned char>& window) {
    window.assign(RingSize, RingFill);
    window.insert(window.end(), data.begin(), data.end());
    window.resize(window.size() + WindowPadding, RingFill);
}

void FindLongestMatches(MatchFinder& finder, std::span<const unsigned char> window,
                        std::size_t count, std::uint8_t* lengths, std::uint16_t* distances) {
    finder.HashBits =
        std::clamp(static_cast<int>(std::bit_width(count + MaxMatch)), LeastHashBits, MostHashBits);
    finder.Heads.assign(std::size_t{1} << finder.HashBits, None);
    finder.Links.resize(2 * LinkSlots);
    const auto size = static_cast<std::uint32_t>(window.size() - WindowPadding);
    auto limitAt = [&](std::uint32_t at) {
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(MaxMatch), size - at);
    };
    // The ring's last MaxMatch spaces: every older space starts the same
    // MaxMatch bytes as the newest of them, so these stand for all.
    for (auto at = static_cast<std::uint32_t>(RingSize - MaxMatch); at < RingSize; ++at)
        Insert(finder, window.data(), at, limitAt(at));
    for (std::size_t o = 0; o < count; ++o) {
        const auto at = static_cast<std::uint32_t>(RingSize + o);
        const std::uint32_t limit = limitAt(at);
        Found found;
        if (limit >= MinMatch) found = Insert(finder, window.data(), at, limit);
        const bool match = found.Length >= MinMatch;
        lengths[o] = static_cast<std::uint8_t>(match ? found.Length : 0);
        distances[o] = static_cast<std::uint16_t>(match ? found.Distance : 0);
    }
}

}  // namespace kalderex
