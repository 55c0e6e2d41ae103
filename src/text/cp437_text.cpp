/*
 * Converts UTF-8 text that arrives in pieces to code page 437 bytes and stops at the first fault.
 * Convert finds the sequences and hands each decoded character to Take, which maps it and advances
 * the line and column; a sequence cut by the end of a piece waits in carry_ for the next call.
 * Finish has to follow the last piece, because only there does a sequence left incomplete become a
 * fault.
 */
#include "text/cp437_text.h"

#include <cstddef>

#include "text/cp437.h"
#include "text/utf8.h"

namespace kalderex::text {
namespace {

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

std::string Hex(std::uint32_t value, int digits) {
    static const char digit[] = "0123456789ABCDEF";
    std::string text;
    // Highest digit first: 0x20AC with 4 digits shifts by 12, 8, 4 and 0. Bits above the asked
    // digits are dropped, so the caller must ask for enough.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += digit[(value >> shift) & 15];
    return text;
}

// The length of the sequence a lead byte starts, 0 for a byte that starts
// none.
std::size_t SequenceLength(unsigned char lead) {
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // 0xF5 upwards would pass U+10FFFF.
    return lead < 0x80                   ? 1
           : lead >= 0xC2 && lead < 0xE0 ? 2
           : lead >= 0xE0 && lead < 0xF0 ? 3
           : lead >= 0xF0 && lead < 0xF5 ? 4
                                         : 0;
}

}  // namespace

std::string DescribeLacking(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    std::string shown;
    if (!control) {
        shown = "'";
        AppendUtf8(shown, c);
        shown += "' ";
    }
    return shown + "(U+" + Hex(c, c > 0xFFFF ? 6 : 4) + ") has no code page 437 form";
}

std::string DescribeNotUtf8(unsigned char byte) {
    return "byte 0x" + Hex(byte, 2) + " is not UTF-8";
}

std::string DescribeFault(const TextFault& fault) {
    return "line " + Decimal(fault.Line) + ", column " + Decimal(fault.Column) + ": " +
           (fault.NotUtf8 ? DescribeNotUtf8(fault.Byte) : DescribeLacking(fault.Character));
}

bool Cp437Text::FailNotUtf8(unsigned char byte) {
    // The position is still that of the sequence's first byte, since only Take moves it, after a
    // character is accepted.
    fault_ = TextFault{line_, column_, true, byte, 0};
    return false;
}

bool Cp437Text::Take(char32_t c, std::string& out) {
    const bool first = atStart_;
    atStart_ = false;
    // A dropped mark leaves column_ alone, so the character after it is still column 1.
    if (first && c == 0xFEFF) return true;
    unsigned char byte = 0;
    if (c < 0x80) {
        byte = static_cast<unsigned char>(c);
    } else if (!ByteOfGlyph(c, byte)) {
        fault_ = TextFault{line_, column_, false, 0, c};
        return false;
    }
    out += static_cast<char>(byte);
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    return true;
}

bool Cp437Text::Convert(std::string_view piece, std::string& out) {
    std::size_t i = 0;
    // The sequence the last piece began, completed from this one.
    while (!carry_.empty() && i < piece.size()) {
        carry_ += piece[i++];
        const std::size_t length = SequenceLength(static_cast<unsigned char>(carry_[0]));
        if (carry_.size() < length) {
            // Checked as each byte arrives, so a broken sequence fails at once instead of waiting
            // for its full length.
            if ((static_cast<unsigned char>(carry_.back()) & 0xC0) != 0x80)
                return FailNotUtf8(static_cast<unsigned char>(carry_[0]));
            continue;
        }
        char32_t c = 0;
        if (DecodeUtf8(carry_, 0, c) != length)
            return FailNotUtf8(static_cast<unsigned char>(carry_[0]));
        carry_.clear();
        if (!Take(c, out)) return false;
    }
    while (i < piece.size()) {
        const auto lead = static_cast<unsigned char>(piece[i]);
        if (lead < 0x80) {
            if (!Take(lead, out)) return false;
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(lead);
        if (length == 0) return FailNotUtf8(lead);
        // With a lead 0xC3 at index 4 of a 5-byte piece, 4 + 2 exceeds 5 and the byte is carried
        // over.
        if (i + length > piece.size()) {
            // The piece ends inside the sequence: what it holds of it must
            // be its start.
            for (std::size_t k = i + 1; k < piece.size(); ++k) {
                if ((static_cast<unsigned char>(piece[k]) & 0xC0) != 0x80) return FailNotUtf8(lead);
            }
            // Nothing is overwritten here: the first loop leaves carry_ filled only when the piece
            // is used up.
            carry_.assign(piece.substr(i));
            return true;
        }
        char32_t c = 0;
        if (DecodeUtf8(piece, i, c) != length) return FailNotUtf8(lead);
        if (!Take(c, out)) return false;
        i += length;
    }
    return true;
}

bool Cp437Text::Finish() {
    if (carry_.empty()) return true;
    return FailNotUtf8(static_cast<unsigned char>(carry_[0]));
}

}  // namespace kalderex::text
