/*
 * Compares the text CompressionPercentage gives for a table of size pairs with exact literals,
 * padding and sign included.
 */
#include <gtest/gtest.h>

#include "report/piece.h"

namespace kalderex {
namespace {

TEST(CompressionPercentage, IsExactOnEveryHost) {
    struct Case {
        std::int32_t Compressed, Size;
        const char* Text;
    };
    // Ties round away from zero: 201/20000 is 1.005% and gives 1.01. A tiny negative keeps its
    // sign (-0.00), a zero numerator has none even over -5, and a zero size gives n/a. Shorter
    // texts are padded to five characters.
    for (Case c :
         {Case{913, 2000, "45.65"}, Case{1, 200, " 0.50"}, Case{2100, 2000, "105.00"},
          Case{201, 20000, " 1.01"}, Case{-201, 20000, "-1.01"}, Case{1, 3, "33.33"},
          Case{2, 3, "66.67"}, Case{-913, 2000, "-45.65"}, Case{913, -2000, "-45.65"},
          Case{0, 2000, " 0.00"}, Case{0, -5, " 0.00"}, Case{-1, 1000000, "-0.00"},
          Case{2147483647, 1, "214748364700.00"}, Case{-2147483647 - 1, 1, "-214748364800.00"},
          Case{1234567890, 100, "1234567890.00"}, Case{2147483647, 3, "71582788233.00"},
          Case{5, 0, "  n/a"}, Case{0, 0, "  n/a"}}) {
        EXPECT_EQ(CompressionPercentage(c.Compressed, c.Size), c.Text)
            << c.Compressed << "/" << c.Size;
    }
}

}  // namespace
}  // namespace kalderex
