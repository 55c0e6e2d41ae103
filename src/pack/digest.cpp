#include "pack/digest.h"

namespace kalderex::pack {
namespace {

std::uint64_t Mix(std::uint64_t h, std::uint64_t value, std::uint64_t multiplier) {
    h = (h ^ value) * multiplier;
    return h ^ (h >> 29);
}

}  // namespace

// Byte by byte, so that the cut between pieces never matters; each lane
// mixes the byte with its position in a multiply-xorshift of its own.
void AddToDigest(Digest& digest, std::string_view bytes) {
    std::uint64_t a = digest.A;
    std::uint64_t b = digest.B;
    std::uint64_t count = digest.Count;
    for (char c : bytes) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(c));
        a = Mix(a, byte | (count << 8), 0x9E3779B97F4A7C15u);
        b = Mix(b, byte + (count << 9), 0xC2B2AE3D27D4EB4Fu);
        ++count;
    }
    digest.A = a;
    digest.B = b;
    digest.Count = count;
}

Digest DigestOf(std::string_view bytes) {
    Digest digest;
    AddToDigest(digest, bytes);
    return digest;
}

}  // namespace kalderex::pack
