// CRC-32 as zip computes it, of a whole and of pieces joined.
#include "pack/crc32.h"

#include <gtest/gtest.h>

#include <random>

namespace kalderex::pack {
namespace {

// A CRC starts from 0, and passing an earlier result as the first argument continues it: "1234"
// then "56789" gives the value of "123456789".
TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32(0, ""), 0u);
    EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc32(Crc32(0, "1234"), "56789"), 0xCBF43926u);
}

TEST(Crc32, PiecesJoinedGiveTheWhole) {
    std::mt19937 random(32);
    std::string bytes(100000, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    const std::uint32_t whole = Crc32(0, bytes);
    // Cuts at 0 and at the full size leave one side empty, whose CRC is 0.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                            std::size_t{99999}, bytes.size()}) {
        const std::string_view first = std::string_view(bytes).substr(0, cut);
        const std::string_view second = std::string_view(bytes).substr(cut);
        // Both CRCs start from 0 independently, so the join needs the second piece's length to
        // carry the first one past it.
        EXPECT_EQ(JoinCrc32(Crc32(0, first), Crc32(0, second), second.size()), whole) << cut;
    }
}

}  // namespace
}  // namespace kalderex::pack
