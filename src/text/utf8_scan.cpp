/*
 * Checks UTF-8 in pieces that may be cut anywhere, even inside a character. ScanUtf8 judges what
 * one piece can settle alone and sets aside up to three loose bytes at either end; JoinUtf8 fits
 * the loose end of one piece to the loose start of the next and decodes the sequence they make.
 * The pieces must be joined in text order, and IsUtf8BeyondAscii gives a verdict on the final
 * result only, since loose bytes still left there count as a broken character.
 */
#include "text/utf8_scan.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "text/utf8.h"

namespace kalderex::text {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Gives 0 for a byte that can start no sequence: continuation bytes, C0 and C1 (only overlong
// forms) and F5 up (beyond U+10FFFF).
std::size_t SequenceLength(unsigned char lead) {
    return lead >= 0xC2 && lead < 0xE0   ? 2
           : lead >= 0xE0 && lead < 0xF0 ? 3
           : lead >= 0xF0 && lead < 0xF5 ? 4
                                         : 0;
}

// Whether the eight bytes at p are all ASCII.
bool EightAscii(const unsigned char* p) {
    std::uint64_t word = 0;
    // Copied because p may have any alignment; the mask is the same for every byte, so byte order
    // doesn't matter.
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

}  // namespace

Utf8Scan ScanUtf8(std::string_view text) {
    Utf8Scan scan;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size == 0) return scan;
    scan.Empty = false;
    std::size_t i = 0;
    while (i < size && IsContinuation(bytes[i])) {
        // A sequence has at most three continuation bytes, so a fourth in a row belongs to none.
        if (i == 3) {
            scan.Invalid = true;
            break;
        }
        scan.Head[scan.HeadLength++] = bytes[i++];
    }
    scan.BeyondAscii = scan.HeadLength > 0;
    if (i == size && !scan.Invalid) {
        scan.AllHead = true;
        return scan;
    }
    while (i < size && !scan.Invalid) {
        if (i + 8 <= size && EightAscii(bytes + i)) {
            i += 8;
            continue;
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        scan.BeyondAscii = true;
        const std::size_t length = SequenceLength(bytes[i]);
        if (length == 0) {
            scan.Invalid = true;
            break;
        }
        // Cut short, as E2 82 at the end: both bytes go to Tail. Only their continuation bits are
        // checked here; overlong forms and surrogates show once JoinUtf8 has the whole sequence.
        if (i + length > size) {
            for (std::size_t k = i + 1; k < size; ++k) {
                if (!IsContinuation(bytes[k])) scan.Invalid = true;
            }
            for (std::size_t k = i; k < size; ++k) scan.Tail[scan.TailLength++] = bytes[k];
            break;
        }
        char32_t c = 0;
        if (DecodeUtf8(text, i, c) != length) {
            scan.Invalid = true;
            break;
        }
        i += length;
    }
    return scan;
}

Utf8Scan JoinUtf8(const Utf8Scan& first, const Utf8Scan& next) {
    if (first.Empty) return next;
    if (next.Empty) return first;
    Utf8Scan joined = first;
    joined.Invalid = first.Invalid || next.Invalid;
    joined.BeyondAscii = first.BeyondAscii || next.BeyondAscii;
    if (first.AllHead) {
        // Continuation bytes only so far: the next piece's head continues
        // them.
        if (first.HeadLength + next.HeadLength > 3) joined.Invalid = true;
        for (std::uint8_t k = 0; k < next.HeadLength && joined.HeadLength < 3; ++k)
            joined.Head[joined.HeadLength++] = next.Head[k];
        joined.AllHead = next.AllHead;
        std::memcpy(joined.Tail, next.Tail, sizeof joined.Tail);
        joined.TailLength = next.TailLength;
        return joined;
    }
    joined.AllHead = false;
    joined.TailLength = 0;
    // Nothing is open, so continuation bytes at the start of next have no lead byte.
    if (first.TailLength == 0) {
        if (next.HeadLength > 0) joined.Invalid = true;
    } else {
        std::string sequence(reinterpret_cast<const char*>(first.Tail), first.TailLength);
        sequence.append(reinterpret_cast<const char*>(next.Head), next.HeadLength);
        const std::size_t length = SequenceLength(first.Tail[0]);
        if (sequence.size() < length) {
            // Still cut short: only a piece of continuation bytes alone
            // leaves the sequence open.
            if (next.AllHead) {
                std::memcpy(joined.Tail, sequence.data(), sequence.size());
                joined.TailLength = static_cast<std::uint8_t>(sequence.size());
                return joined;
            }
            joined.Invalid = true;
        } else {
            char32_t c = 0;
            // Tail E2 with head 82 AC makes the three bytes E2 needs; one more head byte makes
            // four, which is invalid.
            if (sequence.size() != length || DecodeUtf8(sequence, 0, c) != length)
                joined.Invalid = true;
        }
    }
    // When next is all head, its bytes are already used up above and no tail remains.
    if (!next.AllHead) {
        std::memcpy(joined.Tail, next.Tail, sizeof joined.Tail);
        joined.TailLength = next.TailLength;
    }
    return joined;
}

bool IsUtf8BeyondAscii(const Utf8Scan& whole) {
    return !whole.Empty && !whole.Invalid && whole.BeyondAscii && whole.HeadLength == 0 &&
           whole.TailLength == 0 && !whole.AllHead;
}

}  // namespace kalderex::text
