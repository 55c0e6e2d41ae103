#include "format/parse.h"

#include <algorithm>

#include "format/chunk_format.h"

namespace kalderex {
namespace {

using Step = std::uint16_t;

// A step: the cost modulo 2^11 in its high bits, the last token's length
// in its low five.
constexpr unsigned LengthBits = 5;
constexpr Step LengthMask = (1u << LengthBits) - 1;
constexpr Step LiteralStep = LiteralBits << LengthBits;
constexpr Step CopyStep = CopyBits << LengthBits;
// A prefix not reached yet: this far above the cost of the prefix MaxMatch
// places before it, more than any step that reaches it (at most 17 bits
// per copy and 9 a literal from there), less than half the modulus.
constexpr Step FarStep = 512u << LengthBits;

// Room behind the last prefix for the steps of a copy from it, which are
// written whatever the copy's length.
constexpr std::size_t StepRoom = MaxMatch + 1;

Step CostPart(Step step) { return static_cast<Step>(step & ~LengthMask); }
std::size_t LastLength(Step step) { return static_cast<std::size_t>(step & LengthMask); }
// a - b, exact for steps whose costs differ by less than 2^10.
std::int16_t Difference(Step a, Step b) { return static_cast<std::int16_t>(a - b); }
// The cheaper step, or the one with the shorter last token at equal cost.
void Offer(Step& step, Step offered) {
    if (Difference(offered, step) < 0) step = offered;
}

// From prefix p (its least cost final) to the prefixes a literal and the
// copies of 3 to `longest` bytes reach; first the prefix MaxMatch places on
// is marked as not reached.
//
// After the literal, prefix p + 1 is final too. When it costs no more than
// p, the copies from p beyond the first are never kept: the longest match
// at p + 1 is at most one byte shorter than p's (the same source one byte
// on), so from p + 1 copies reach every prefix from p + 4 to p + longest,
// for no more and with a shorter last token. Only the copy of 3 is left.
void Relax(Step* steps, std::size_t longest) {
    const Step here = CostPart(steps[0]);
    steps[MaxMatch] = static_cast<Step>(here + FarStep);
    Offer(steps[1], static_cast<Step>(here + LiteralStep + 1));
    if (longest < MinMatch) return;
    const auto copy = static_cast<Step>(here + CopyStep);
    Offer(steps[MinMatch], static_cast<Step>(copy + MinMatch));
    if (Difference(CostPart(steps[1]), here) <= 0) return;
    for (std::size_t length = MinMatch + 1; length <= longest; ++length)
        Offer(steps[length], static_cast<Step>(copy + length));
}

// Prefix 0 costs nothing; the MaxMatch after it are not reached yet.
void Start(Prefixes& prefixes, std::size_t count, std::size_t room) {
    prefixes.Count = count;
    prefixes.Steps.resize(room + StepRoom);
    prefixes.Steps[0] = 0;
    std::fill(prefixes.Steps.begin() + 1, prefixes.Steps.begin() + StepRoom, FarStep);
}

// The tokens of the path that ends at `end` and whose last tokens are
// lastOf(k) for the prefix of k bytes; the bits along it.
template <class LastOf>
std::uint64_t Walk(std::size_t end, const std::uint16_t* distances, LastOf lastOf,
                   std::vector<Token>& path) {
    path.clear();
    std::uint64_t bits = 0;
    for (std::size_t k = end; k > 0;) {
        const std::size_t length = lastOf(k);
        k -= length;
        Token token;
        if (length > 1) token = Token{distances[k], static_cast<std::uint8_t>(length)};
        path.push_back(token);
        bits += TokenBits(token);
    }
    std::reverse(path.begin(), path.end());
    return bits;
}

}  // namespace

void ShortestPrefixes(const std::uint8_t* lengths, std::size_t count, Prefixes& prefixes) {
    Start(prefixes, count, count);
    Step* steps = prefixes.Steps.data();
    for (std::size_t p = 0; p < count; ++p)
        Relax(steps + p, std::min<std::size_t>(lengths[p], count - p));
}

std::uint64_t PathTo(const Prefixes& prefixes, const std::uint16_t* distances, std::size_t end,
                     std::vector<Token>& path) {
    return Walk(
        end, distances, [&](std::size_t k) { return LastLength(prefixes.Steps[k]); }, path);
}

std::uint64_t ChunkPath(const std::uint8_t* lengths, const std::uint16_t* distances,
                        const Prefixes& segment, std::size_t begin, std::size_t end,
                        std::size_t fresh, Prefixes& scratch, std::vector<Token>& path) {
    if (begin == 0) return PathTo(segment, distances, end, path);
    const std::size_t span = end - begin;
    // The chunk's own prefixes are set as the walk reaches them, a stretch
    // at a time: it mostly joins the segment's a few hundred bytes past the
    // fresh ring's.
    Start(scratch, span, std::min(span, 2 * RingSize));
    Step* steps = scratch.Steps.data();
    const Step* segmentSteps = segment.Steps.data() + begin;
    // The chunk's prefixes up to where they follow the segment's at one
    // difference in cost (`joined`: from there on the segment's last tokens
    // hold), or to the chunk's end. Neighbouring costs differ by a few bits,
    // so equal differences modulo 2^11 are equal differences.
    std::size_t joined = span;
    Step difference = 0;
    std::size_t run = 0;
    for (std::size_t k = 0; k < span; ++k) {
        if (k >= fresh) {
            const auto now = static_cast<Step>(CostPart(steps[k]) - CostPart(segmentSteps[k]));
            run = run > 0 && now == difference ? run + 1 : 1;
            difference = now;
            if (run >= MaxMatch) {
                joined = k;
                break;
            }
        }
        if (k + StepRoom == scratch.Steps.size()) {
            scratch.Steps.resize(std::min(span, 2 * k) + StepRoom);
            steps = scratch.Steps.data();
        }
        Relax(steps + k, std::min<std::size_t>(lengths[begin + k], span - k));
    }
    return Walk(
        span, distances + begin,
        [&](std::size_t k) { return LastLength(k > joined ? segmentSteps[k] : steps[k]); }, path);
}

}  // namespace kalderex
