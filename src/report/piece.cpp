#include "report/piece.h"

namespace kalderex {

std::string FormatInteger(std::int64_t value) {
    char digits[20];
    int at = sizeof digits;
    // Work on the magnitude as unsigned, so that the most negative value prints too.
    std::uint64_t magnitude =
        value < 0 ? 0ull - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    return std::string(digits + at, digits + sizeof digits);
}

std::string FormatReal(const Real& value) {
    constexpr std::size_t SignificantDigits = 11;
    auto magnitude = [](std::int64_t v) {
        return v < 0 ? 0ull - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t numerator = magnitude(value.Numerator);
    const std::uint64_t denominator = magnitude(value.Denominator);
    const bool negative = numerator != 0 && (value.Numerator < 0) != (value.Denominator < 0);

    // Long division: the integer part, then one digit per decimal. The
    // remainder left behind decides the rounding: the first dropped digit is
    // 5 or more exactly when twice the remainder reaches the denominator.
    std::string digits = std::to_string(numerator / denominator);
    std::uint64_t remainder = numerator % denominator;
    for (int i = 0; i < value.Decimals; ++i) {
        remainder *= 10;
        digits += static_cast<char>('0' + remainder / denominator);
        remainder %= denominator;
    }
    if (remainder != 0 && remainder >= denominator - remainder) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }

    // Only the first 11 significant digits carry the value.
    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos) {
        for (std::size_t i = first + SignificantDigits; i < digits.size(); ++i) digits[i] = '0';
    }

    const std::size_t point = digits.size() - static_cast<std::size_t>(value.Decimals);
    std::string text = negative ? "-" : "";
    text.append(digits, 0, point);
    if (value.Decimals > 0) {
        text += '.';
        text.append(digits, point, std::string::npos);
    }
    if (text.size() < static_cast<std::size_t>(value.Width)) {
        text.insert(0, static_cast<std::size_t>(value.Width) - text.size(), ' ');
    }
    return text;
}

void AppendPiece(std::string& out, const Piece& piece) {
    switch (piece.Type) {
        case Piece::Kind::Text: out.append(piece.Text); break;
        case Piece::Kind::Integer: out += FormatInteger(piece.Integer); break;
        case Piece::Kind::Real: out += FormatReal(piece.RealValue); break;
    }
}

std::string CompressionPercentage(std::int32_t compressedSize, std::int32_t fileSize) {
    if (fileSize == 0) return "  n/a";
    return FormatReal({static_cast<std::int64_t>(compressedSize) * 100, fileSize, 5, 2});
}

}  // namespace kalderex
