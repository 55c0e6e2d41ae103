// The items a report writes, and their text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalderex {

// A real number held exactly as Numerator / Denominator, written in fixed
// notation with Decimals digits after the point, right-aligned in Width
// characters. Precondition: Denominator is not 0 and its magnitude is at
// most 10^17; Decimals is 0 to 11.
struct Real {
    std::int64_t Numerator = 0;
    std::int64_t Denominator = 1;
    int Width = 0;
    int Decimals = 0;
};

// One item of a report line: a text (code page 437 bytes, written as they
// are), an integer (the archive's signed 32-bit values; a file's size may
// be larger), or a real. A text that comes from outside the tool (a name
// from the archive, the parameter) is marked, so that a terminal shows every
// byte of it as its glyph: such a text cannot move the cursor or hide
// another name.
struct Piece {
    enum class Kind { Text, Integer, Real };

    Piece(std::string_view text) : Type(Kind::Text), Text(text) {}
    Piece(const char* text) : Type(Kind::Text), Text(text) {}
    Piece(const std::string& text) : Type(Kind::Text), Text(text) {}
    Piece(std::int32_t value) : Type(Kind::Integer), Integer(value) {}
    Piece(std::int64_t value) : Type(Kind::Integer), Integer(value) {}
    Piece(Real value) : Type(Kind::Real), RealValue(value) {}

    Kind Type;
    std::string_view Text;
    bool FromOutside = false;
    std::int64_t Integer = 0;
    Real RealValue;
};

// A text from outside the tool: an archive's name or the parameter.
inline Piece OutsideText(std::string_view text) {
    Piece piece(text);
    piece.FromOutside = true;
    return piece;
}

// Plain decimal: a minus sign when negative, no blanks, no leading zeros.
std::string FormatInteger(std::int64_t value);

// Fixed notation: the value rounded to its decimals, halves away from zero;
// past 11 significant digits every digit is written as 0; a negative value
// that rounds to zero keeps its minus sign; blanks in front up to the width,
// a longer text written in full.
std::string FormatReal(const Real& value);

// Appends the text form of a piece.
void AppendPiece(std::string& out, const Piece& piece);

// A compressed entry's compressed size as a share of its uncompressed size,
// in percent: a real of width 5 with 2 decimals, computed exactly; "  n/a"
// for a FileSize of 0.
std::string CompressionPercentage(std::int32_t compressedSize, std::int32_t fileSize);

}  // namespace kalderex
