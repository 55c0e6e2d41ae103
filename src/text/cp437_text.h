// Text that an editor saved as UTF-8, stored as code page 437 exactly, the
// way the game's texts are: U+0000 to U+007F as those bytes (CR, LF and tab
// stay controls), the glyphs of the bytes 0x01 to 0x1F, 0x7F and 0x80 to
// 0xFF as those bytes, a byte-order mark at the very start dropped.
// Anything else, a character code page 437 lacks or bytes that are not
// UTF-8, is a fault at a line and a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalderex::text {

struct TextFault {
    std::uint64_t Line = 0;    // from 1; a line ends at each LF
    std::uint64_t Column = 0;  // from 1, in characters
    bool NotUtf8 = false;      // Byte starts no UTF-8 sequence there
    unsigned char Byte = 0;
    char32_t Character = 0;  // when !NotUtf8: the character code page 437 lacks
};

// "line 3, column 7: 'E' (U+20AC) has no code page 437 form", or "line 1,
// column 2: byte 0xFF is not UTF-8": a character that is no control as
// itself in quotes, a control by its code point alone.
std::string DescribeFault(const TextFault& fault);

// "'E' (U+20AC) has no code page 437 form" (a control by its code point
// alone), and "byte 0xFF is not UTF-8".
std::string DescribeLacking(char32_t c);
std::string DescribeNotUtf8(unsigned char byte);

// Converts a text piece by piece: a sequence may be cut between pieces.
class Cp437Text {
public:
    // A converter for a text from its start, or from inside it (where a
    // byte-order mark is a character like any other).
    explicit Cp437Text(bool atStart = true) : atStart_(atStart) {}

    // Appends the bytes of the next piece to out; false at the first fault,
    // with out holding the bytes before it.
    bool Convert(std::string_view piece, std::string& out);
    // The end of the text: false when it ends inside a sequence.
    bool Finish();
    const TextFault& Fault() const { return fault_; }
    // The bytes of a sequence the last piece began and did not end.
    std::size_t Pending() const { return carry_.size(); }

private:
    bool Take(char32_t c, std::string& out);
    bool FailNotUtf8(unsigned char byte);

    std::string carry_;  // the start of a sequence the last piece cut
    bool atStart_ = true;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;
    TextFault fault_;
};

}  // namespace kalderex::text
