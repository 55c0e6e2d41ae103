// CRC-32 as zip, PNG and `crc32` compute it (the reflected polynomial
// 0xEDB88320, all ones in and out), of pieces that may be computed apart
// and joined.
#pragma once

#include <cstdint>
#include <string_view>

namespace kalderex::pack {

// The CRC-32 of the bytes that crc covered followed by these.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

// The CRC-32 of a text whose first part has the CRC first and whose second
// part, of length bytes, has the CRC second.
std::uint32_t JoinCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t length);

}  // namespace kalderex::pack
