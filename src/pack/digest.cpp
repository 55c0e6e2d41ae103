#include "pack/digest.h"

namespace kalderex::pack {
namespace {

// Each lane mixes a word of eight bytes (and, in the second, its position)
// in a multiply-xorshift of its own.
void MixWord(Digest& digest, std::uint64_t word) {
    std::uint64_t a = (digest.A ^ word) * 0x9E3779B97F4A7C15u;
    std::uint64_t b = (digest.B ^ word ^ digest.Count) * 0xC2B2AE3D27D4EB4Fu;
    digest.A = a ^ (a >> 29);
    digest.B = b ^ (b >> 31);
}

}  // namespace

void AddToDigest(Digest& digest, std::string_view bytes) {
    std::size_t i = 0;
    // Bytes go into Pending, least significant first, until it holds a
    // whole word; whole words in the middle go straight in.
    while (i < bytes.size()) {
        const unsigned filled = static_cast<unsigned>(digest.Count % 8);
        if (filled == 0 && bytes.size() - i >= 8) {
            std::uint64_t word = 0;
            for (unsigned k = 0; k < 8; ++k)
                word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + k]))
                        << (8 * k);
            digest.Count += 8;
            MixWord(digest, word);
            i += 8;
            continue;
        }
        digest.Pending |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i++]))
                          << (8 * filled);
        ++digest.Count;
        if (digest.Count % 8 == 0) {
            MixWord(digest, digest.Pending);
            digest.Pending = 0;
        }
    }
}

Digest DigestOf(std::string_view bytes) {
    Digest digest;
    AddToDigest(digest, bytes);
    return digest;
}

}  // namespace kalderex::pack
