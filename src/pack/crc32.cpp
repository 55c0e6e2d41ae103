#include "pack/crc32.h"

#include <array>
#include <cstddef>

namespace kalderex::pack {
namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

// Eight tables: the CRC of a byte, and of a byte followed by 1 to 7 zero
// bytes, so that eight bytes go in at once.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? Polynomial : 0);
        tables[0][b] = crc;
    }
    for (std::size_t t = 1; t < 8; ++t) {
        for (std::uint32_t b = 0; b < 256; ++b)
            tables[t][b] = (tables[t - 1][b] >> 8) ^ tables[0][tables[t - 1][b] & 0xFF];
    }
    return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> Tables = MakeTables();

// Multiplication of a vector by a 32 x 32 matrix over GF(2), its columns
// given as words.
std::uint32_t Times(const std::array<std::uint32_t, 32>& matrix, std::uint32_t vector) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; vector != 0; ++i, vector >>= 1) {
        if ((vector & 1) != 0) sum ^= matrix[i];
    }
    return sum;
}

std::array<std::uint32_t, 32> Squared(const std::array<std::uint32_t, 32>& matrix) {
    std::array<std::uint32_t, 32> square{};
    for (std::size_t i = 0; i < 32; ++i) square[i] = Times(matrix, matrix[i]);
    return square;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    crc = ~crc;
    while (n >= 8) {
        const std::uint32_t low =
            crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        crc = Tables[7][low & 0xFF] ^ Tables[6][(low >> 8) & 0xFF] ^ Tables[5][(low >> 16) & 0xFF] ^
              Tables[4][low >> 24] ^ Tables[3][p[4]] ^ Tables[2][p[5]] ^ Tables[1][p[6]] ^
              Tables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) crc = (crc >> 8) ^ Tables[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

// The CRC register after length more zero bytes is the register times the
// matrix of one zero bit raised to 8 * length: squared again and again, and
// applied where length has a bit (as zlib's crc32_combine).
std::uint32_t JoinCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t length) {
    if (length == 0) return first;
    std::array<std::uint32_t, 32> odd{};  // one zero bit
    odd[0] = Polynomial;
    for (std::size_t i = 1; i < 32; ++i) odd[i] = std::uint32_t{1} << (i - 1);
    std::array<std::uint32_t, 32> even = Squared(odd);  // two zero bits
    odd = Squared(even);                                // four
    std::uint32_t crc = first;
    do {
        even = Squared(odd);  // a zero byte, then two, four, ...
        if ((length & 1) != 0) crc = Times(even, crc);
        length >>= 1;
        if (length == 0) break;
        odd = Squared(even);
        if ((length & 1) != 0) crc = Times(odd, crc);
        length >>= 1;
    } while (length != 0);
    return crc ^ second;
}

}  // namespace kalderex::pack
