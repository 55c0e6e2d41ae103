#include "format/parse_chunks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <queue>

#include "format/chunk_format.h"
#include "format/match_finder.h"

namespace kalderex {
namespace {

// Cuts are considered at one token boundary in every so many bytes: the
// cheapest one there.
constexpr std::size_t CandidateSpacing = 128;
constexpr std::uint64_t PayloadBits = 8 * MaxPayloadLength;
constexpr std::uint64_t ChunkHeaderBytes = 2;
constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max() / 4;

struct Candidate {
    std::size_t Position = 0;
    std::uint64_t Bits = 0;     // the parse's cost up to Position
    std::uint64_t CutBits = 0;  // what a cut at Position adds to the chunk after it
};

// The price of a cut at every token boundary of the parse, computed in one
// sweep. A copy at p of length L from source s = p - distance breaks for
// every cut c with s + spaces < c <= p, where `spaces` is how many of its
// source bytes are spaces from the first on. Its bytes whose source lies
// before the cut become literals, and the rest stays a copy from the same
// distance while it is at least MinMatch long: 9 (c - s) bits more; past
// that the whole copy is literals, 9 L - 17 bits more. So each copy adds,
// over two ranges of cuts, a price linear in the cut; the ranges lie at
// most RingSize before their copy, so a ring of pending changes (of the
// price's constant and of its slope) ahead of the sweep is enough.
class CutPrices {
public:
    // The changes wait in a ring of 2 RingSize slots, or fewer for a short
    // segment (a power of two that holds every position of it).
    explicit CutPrices(std::span<const unsigned char> window, std::span<const Token> path,
                       std::size_t count)
        : window_(window),
          path_(path),
          pending_(std::bit_ceil(std::min(2 * RingSize, count + 2))) {}

    // The price of a cut at `at`, the start of a token; calls come in
    // increasing order.
    std::uint64_t At(std::size_t at) {
        while (next_ < path_.size() && enteredTo_ <= at + RingSize) Enter(path_[next_++]);
        while (swept_ < static_cast<std::ptrdiff_t>(at)) {
            ++swept_;
            Change& change = pending_[Slot(swept_)];
            constant_ += change.Constant;
            slope_ += change.Slope;
            change = Change{};
        }
        return static_cast<std::uint64_t>(constant_ + slope_ * static_cast<std::int64_t>(at));
    }

private:
    struct Change {
        std::int64_t Constant = 0;
        std::int64_t Slope = 0;
    };

    std::size_t Slot(std::ptrdiff_t at) const {
        return static_cast<std::size_t>(at) & (pending_.size() - 1);
    }

    // Adds constant + slope c to the price of every cut c from `first` to
    // `last`.
    void Add(std::ptrdiff_t first, std::ptrdiff_t last, std::int64_t constant, std::int64_t slope) {
        if (first > last) return;
        if (first <= swept_) {
            constant_ += constant;
            slope_ += slope;
        } else {
            pending_[Slot(first)].Constant += constant;
            pending_[Slot(first)].Slope += slope;
        }
        pending_[Slot(last + 1)].Constant -= constant;
        pending_[Slot(last + 1)].Slope -= slope;
    }

    void Enter(Token token) {
        const auto at = static_cast<std::ptrdiff_t>(enteredTo_);
        enteredTo_ += token.Length;
        if (token.Length == 1) return;
        const std::ptrdiff_t source = at - token.Distance;  // below 0: the ring's spaces
        std::size_t spaces = 0;
        while (spaces < token.Length &&
               window_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(RingSize) + source) +
                       spaces] == RingFill)
            ++spaces;
        const std::ptrdiff_t first = source + static_cast<std::ptrdiff_t>(spaces) + 1;
        if (spaces == token.Length || first > at) return;
        const auto length = static_cast<std::ptrdiff_t>(token.Length);
        // The tail stays a copy up to a cut at source + L - MinMatch.
        const std::ptrdiff_t tailEnd =
            std::min(source + length - static_cast<std::ptrdiff_t>(MinMatch), at);
        Add(first, tailEnd, -static_cast<std::int64_t>(LiteralBits) * source, LiteralBits);
        Add(std::max(first, tailEnd + 1), at,
            static_cast<std::int64_t>(LiteralBits * token.Length - CopyBits), 0);
    }

    std::span<const unsigned char> window_;
    std::span<const Token> path_;
    std::size_t next_ = 0;       // the next token to enter
    std::size_t enteredTo_ = 0;  // where that token starts
    std::ptrdiff_t swept_ = 0;   // constant_ and slope_ hold every change up to here
    std::int64_t constant_ = 0;
    std::int64_t slope_ = 0;
    std::vector<Change> pending_;
};

std::vector<Candidate> Candidates(std::span<const unsigned char> window,
                                  std::span<const Token> path) {
    std::vector<Candidate> candidates{Candidate{}};
    CutPrices prices(window, path, window.size() - RingSize - WindowPadding);
    Candidate best;
    bool holding = false;
    std::size_t at = 0;
    std::uint64_t bits = 0;
    for (Token token : path) {
        if (at > 0) {
            if (holding && at / CandidateSpacing != best.Position / CandidateSpacing) {
                candidates.push_back(best);
                holding = false;
            }
            const std::uint64_t price = prices.At(at);
            if (!holding || price < best.CutBits) best = Candidate{at, bits, price};
            holding = true;
        }
        at += token.Length;
        bits += TokenBits(token);
    }
    if (holding) candidates.push_back(best);
    candidates.push_back(Candidate{at, bits, 0});
    return candidates;
}

}  // namespace

std::vector<ChunkPlan> PlanChunks(std::span<const unsigned char> window,
                                  std::span<const Token> path) {
    if (path.empty()) return {};
    const std::vector<Candidate> candidates = Candidates(window, path);
    const std::size_t count = candidates.size();
    // total[j]: the fewest bytes that encode the segment up to candidate j
    // with a cut there; from[j] the candidate where that last chunk began.
    std::vector<std::uint64_t> total(count, Never);
    std::vector<std::size_t> from(count, 0);
    std::vector<bool> raw(count, false);
    total[0] = 0;
    // The chunks that end at candidate j: a compressed one from the start
    // that costs least, among those whose payload still fits, and a raw one
    // from the best start at most MaxPayloadLength bytes back.
    //
    // From start i a compressed chunk costs total[i], a header and
    // ceil((Bits[j] - Bits[i] + CutBits[i]) / 8) bytes: the least for the
    // least key 8 total[i] - Bits[i] + CutBits[i], whatever j. A start whose
    // payload no longer fits never fits again (Bits grows with j), so the
    // starts wait in a heap by key, and those that no longer fit are
    // dropped as they come to its top. Among equal keys the later start.
    struct Start {
        std::int64_t Key = 0;
        std::size_t Index = 0;
    };
    auto after = [](const Start& a, const Start& b) {
        return a.Key != b.Key ? a.Key > b.Key : a.Index < b.Index;
    };
    std::priority_queue<Start, std::vector<Start>, decltype(after)> starts(after);
    // The raw starts in reach, their total less their position increasing,
    // so the first is the best.
    std::deque<std::size_t> rawStarts;
    auto rawKey = [&](std::size_t i) {
        return total[i] - static_cast<std::uint64_t>(candidates[i].Position);
    };
    for (std::size_t j = 1; j < count; ++j) {
        const Candidate& end = candidates[j];
        const std::size_t last = j - 1;
        if (total[last] < Never) {
            const Candidate& start = candidates[last];
            starts.push(Start{8 * static_cast<std::int64_t>(total[last]) -
                                  static_cast<std::int64_t>(start.Bits) +
                                  static_cast<std::int64_t>(start.CutBits),
                              last});
        }
        while (!starts.empty()) {
            const Candidate& begin = candidates[starts.top().Index];
            if (end.Bits - begin.Bits + begin.CutBits <= PayloadBits) break;
            starts.pop();
        }
        if (!starts.empty()) {
            const std::size_t i = starts.top().Index;
            const Candidate& begin = candidates[i];
            const std::uint64_t codedBits = end.Bits - begin.Bits + begin.CutBits;
            total[j] = total[i] + ChunkHeaderBytes + (codedBits + 7) / 8;
            from[j] = i;
            raw[j] = false;
        }
        while (!rawStarts.empty() && rawKey(rawStarts.back()) >= rawKey(last)) rawStarts.pop_back();
        rawStarts.push_back(last);
        while (!rawStarts.empty() &&
               end.Position - candidates[rawStarts.front()].Position > MaxPayloadLength)
            rawStarts.pop_front();
        if (!rawStarts.empty()) {
            const std::size_t r = rawStarts.front();
            const std::uint64_t bytes =
                total[r] + ChunkHeaderBytes + (end.Position - candidates[r].Position);
            if (bytes <= total[j]) {
                total[j] = bytes;
                from[j] = r;
                raw[j] = true;
            }
        }
    }
    std::vector<ChunkPlan> plan;
    for (std::size_t j = count - 1; j > 0; j = from[j])
        plan.push_back(ChunkPlan{candidates[from[j]].Position, candidates[j].Position, raw[j]});
    std::reverse(plan.begin(), plan.end());
    return plan;
}

}  // namespace kalderex
