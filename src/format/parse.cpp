#include "format/parse.h"

#include <algorithm>
#include <limits>

#include "format/chunk_format.h"

namespace kalderex {
namespace {

constexpr std::int32_t Unreached = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t LiteralStep = static_cast<std::int32_t>(LiteralBits) * Prefixes::StepScale;
constexpr std::int32_t CopyStep = static_cast<std::int32_t>(CopyBits) * Prefixes::StepScale;

// Room behind the last prefix for the steps of a copy from it, which are
// written whatever the copy's length.
constexpr std::size_t StepRoom = MaxMatch + 1;

// Steps are never negative: the cost is the step shifted, the last token's
// length its low bits.
constexpr std::int32_t LengthBits = Prefixes::StepScale - 1;
std::int32_t CostOf(std::int32_t step) { return step / Prefixes::StepScale; }
std::size_t LastLength(std::int32_t step) { return static_cast<std::size_t>(step & LengthBits); }

// From prefix p (its least cost final) to the prefixes a literal and the
// copies of 3 to `longest` bytes reach. A step keeps the cost and, among
// equal costs, the shorter last token.
//
// After the literal, prefix p + 1 is final too. When it costs no more than
// p, the copies from p beyond the first are never kept: the longest match
// at p + 1 is at least one byte shorter than p's (the same source one byte
// on), so from p + 1 copies reach every prefix from p + 4 to p + longest,
// for no more and with a shorter last token. Only the copy of 3 is left.
void Relax(std::int32_t* steps, std::size_t longest) {
    const std::int32_t here = steps[0] & ~LengthBits;
    steps[1] = std::min(steps[1], here + LiteralStep + 1);
    if (longest < MinMatch) return;
    const std::int32_t copy = here + CopyStep;
    steps[MinMatch] = std::min(steps[MinMatch], copy + static_cast<std::int32_t>(MinMatch));
    if ((steps[1] & ~LengthBits) <= here) return;
    for (std::size_t length = MinMatch + 1; length <= longest; ++length)
        steps[length] = std::min(steps[length], copy + static_cast<std::int32_t>(length));
}

void Start(Prefixes& prefixes, std::size_t count) {
    prefixes.Count = count;
    prefixes.Steps.assign(count + StepRoom, Unreached);
    prefixes.Steps[0] = 0;
}

}  // namespace

void ShortestPrefixes(const std::uint8_t* lengths, std::size_t count, Prefixes& prefixes) {
    Start(prefixes, count);
    std::int32_t* steps = prefixes.Steps.data();
    for (std::size_t p = 0; p < count; ++p)
        Relax(steps + p, std::min<std::size_t>(lengths[p], count - p));
}

std::uint64_t PathTo(const Prefixes& prefixes, const std::uint16_t* distances, std::size_t end,
                     std::vector<Token>& path) {
    path.clear();
    for (std::size_t k = end; k > 0;) {
        const std::size_t length = LastLength(prefixes.Steps[k]);
        k -= length;
        Token token;
        if (length > 1) token = Token{distances[k], static_cast<std::uint8_t>(length)};
        path.push_back(token);
    }
    std::reverse(path.begin(), path.end());
    return prefixes.Bits(end);
}

std::uint64_t ChunkPath(const std::uint8_t* lengths, const std::uint16_t* distances,
                        const Prefixes& segment, std::size_t begin, std::size_t end,
                        std::size_t fresh, Prefixes& scratch, std::vector<Token>& path) {
    if (begin == 0) return PathTo(segment, distances, end, path);
    const std::size_t span = end - begin;
    // The chunk's own prefixes are set as the walk reaches them, a stretch
    // at a time: it mostly joins the segment's a few hundred bytes past the
    // fresh ring's.
    Start(scratch, std::min(span, 2 * RingSize));
    scratch.Count = span;
    std::int32_t* steps = scratch.Steps.data();
    const std::int32_t* segmentSteps = segment.Steps.data() + begin;
    // The chunk's prefixes up to where they follow the segment's at one
    // difference in cost (`joined`: from there on the segment's last tokens
    // hold), or to the chunk's end.
    std::size_t joined = span;
    std::int32_t difference = 0;
    std::size_t run = 0;
    for (std::size_t k = 0; k < span; ++k) {
        if (k >= fresh) {
            const std::int32_t now = CostOf(steps[k]) - CostOf(segmentSteps[k]);
            run = run > 0 && now == difference ? run + 1 : 1;
            difference = now;
            if (run >= MaxMatch) {
                joined = k;
                break;
            }
        }
        if (k + StepRoom == scratch.Steps.size()) {
            scratch.Steps.resize(std::min(span, 2 * k) + StepRoom, Unreached);
            steps = scratch.Steps.data();
        }
        Relax(steps + k, std::min<std::size_t>(lengths[begin + k], span - k));
    }
    path.clear();
    for (std::size_t k = span; k > 0;) {
        const std::size_t length = LastLength(k > joined ? segmentSteps[k] : steps[k]);
        k -= length;
        Token token;
        if (length > 1) token = Token{distances[begin + k], static_cast<std::uint8_t>(length)};
        path.push_back(token);
    }
    std::reverse(path.begin(), path.end());
    if (joined == span) return scratch.Bits(span);
    return static_cast<std::uint64_t>(CostOf(segmentSteps[span]) + difference);
}

}  // namespace kalderex
