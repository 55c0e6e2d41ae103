#include "pack/digest.h"

namespace kalderex::pack {
namespace {

// The word of eight bytes at p, least significant first.
std::uint64_t WordAt(const char* p) {
    std::uint64_t word = 0;
    for (unsigned k = 0; k < 8; ++k)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
    return word;
}

// Word number n mixes into its lane with its position, in a
// multiply-xorshift: each step is one-to-one for a given word, so a lane
// that met one word changed keeps the difference to its end.
void MixWord(std::uint64_t& lane, std::uint64_t word, std::uint64_t n) {
    const std::uint64_t mixed = (lane ^ word ^ (n * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
    lane = mixed ^ (mixed >> 29);
}

}  // namespace

void AddToDigest(Digest& digest, std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    const char* data = bytes.data();
    // Bytes go into Pending, least significant first, until it holds a
    // whole word; whole words in the middle go straight in, four at a time
    // from a word of lane 0.
    while (i < size) {
        if (digest.Count % 8 == 0 && size - i >= 8) {
            std::uint64_t n = digest.Count / 8;
            if (n % 4 == 0) {
                std::uint64_t* lanes = digest.Lanes;
                for (; size - i >= 32; i += 32, n += 4) {
                    MixWord(lanes[0], WordAt(data + i), n);
                    MixWord(lanes[1], WordAt(data + i + 8), n + 1);
                    MixWord(lanes[2], WordAt(data + i + 16), n + 2);
                    MixWord(lanes[3], WordAt(data + i + 24), n + 3);
                }
                digest.Count = n * 8;
                if (size - i < 8) continue;
            }
            MixWord(digest.Lanes[n % 4], WordAt(data + i), n);
            digest.Count += 8;
            i += 8;
            continue;
        }
        const unsigned filled = static_cast<unsigned>(digest.Count % 8);
        digest.Pending |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i++]))
                          << (8 * filled);
        ++digest.Count;
        if (digest.Count % 8 == 0) {
            const std::uint64_t n = digest.Count / 8 - 1;
            MixWord(digest.Lanes[n % 4], digest.Pending, n);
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
