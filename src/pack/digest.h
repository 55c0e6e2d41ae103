// A digest of an entry's content, to check an archive read back against
// what was meant to go into it: four independent 64-bit lanes over the
// bytes, eight at a time (word n goes into lane n % 4, with its position),
// and their count. The four lanes do not wait for each other, so the
// digest runs at the speed of the memory rather than of one chain of
// multiplications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalderex::pack {

struct Digest {
    std::uint64_t Lanes[4] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                              0x082EFA98EC4E6C89u};
    std::uint64_t Count = 0;    // bytes added
    std::uint64_t Pending = 0;  // the last Count % 8 bytes, not yet mixed in
    bool operator==(const Digest&) const = default;
};

// Adds bytes to the digest; the digest of a content is the same however it
// is cut into pieces.
void AddToDigest(Digest& digest, std::string_view bytes);

Digest DigestOf(std::string_view bytes);

}  // namespace kalderex::pack
