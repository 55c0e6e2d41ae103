/*
 * Pins the decimal text of integers and of reals given as a ratio of two integers. Each RealCase
 * in the table at the end becomes its own run of the one parameterized test, which formats the
 * ratio and compares the text.
 */
#include <gtest/gtest.h>

#include "report/piece.h"

namespace kalderex {
namespace {

TEST(Pieces, IntegersInPlainDecimal) {
    EXPECT_EQ(FormatInteger(0), "0");
    EXPECT_EQ(FormatInteger(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(FormatInteger(2147483647), "2147483647");
    EXPECT_EQ(FormatInteger(-7), "-7");
}

struct RealCase {
    // A ratio states halves exactly: 201/200 is 1.005, which a binary double can't hold.
    std::int64_t Numerator, Denominator;
    // Width is a minimum: shorter text is padded with spaces on the left, longer text is never
    // cut, so 12345 in width 3 stays whole.
    int Width, Decimals;
    const char* Text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in RealCase's namespace;
// otherwise failures show raw bytes.
void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.Numerator << "/" << c.Denominator << " -> \"" << c.Text << "\"";
}

class RealForms : public testing::TestWithParam<RealCase> {};

TEST_P(RealForms, FixedNotation) {
    const RealCase& c = GetParam();
    EXPECT_EQ(FormatReal({c.Numerator, c.Denominator, c.Width, c.Decimals}), c.Text);
}

INSTANTIATE_TEST_SUITE_P(
    WidthFiveTwoDecimals, RealForms,
    testing::Values(RealCase{45678, 1000, 5, 2, "45.68"}, RealCase{55, 10, 5, 2, " 5.50"},
                    RealCase{0, 1, 5, 2, " 0.00"}, RealCase{7, 1000, 5, 2, " 0.01"},
                    RealCase{100, 1, 5, 2, "100.00"}, RealCase{-125, 10, 5, 2, "-12.50"},
                    RealCase{-1, 1000, 5, 2, "-0.00"},
                    // halves go away from zero, on both sides
                    RealCase{201, 200, 5, 2, " 1.01"}, RealCase{-201, 200, 5, 2, "-1.01"},
                    RealCase{9995, 1000, 5, 2, "10.00"}, RealCase{99999, 1000, 5, 2, "100.00"},
                    // past 11 significant digits every digit is 0, after the rounding
                    RealCase{123456789012, 100, 5, 2, "1234567890.10"},
                    RealCase{214748364700, 1, 5, 2, "214748364700.00"},
                    RealCase{-214748364800, 1, 5, 2, "-214748364800.00"},
                    RealCase{0, -5, 5, 2, " 0.00"}, RealCase{3, -4, 5, 2, "-0.75"},
                    RealCase{7, 2, 0, 0, "4"}, RealCase{12345, 1, 3, 0, "12345"}));

}  // namespace
}  // namespace kalderex
