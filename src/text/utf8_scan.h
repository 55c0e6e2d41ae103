// Whether some bytes are UTF-8 text with characters beyond ASCII, told
// from pieces looked at apart (on several threads, say) and joined in
// order: a sequence may be cut between two pieces.
#pragma once

#include <cstdint>
#include <string_view>

namespace kalderex::text {

struct Utf8Scan {
    bool Empty = true;
    bool Invalid = false;      // a byte that is no part of a UTF-8 sequence
    bool BeyondAscii = false;  // a byte of 0x80 or more
    // The continuation bytes the piece begins with (the end of a sequence
    // that an earlier piece began), and the start of a sequence it ends in.
    unsigned char Head[3] = {};
    std::uint8_t HeadLength = 0;
    unsigned char Tail[3] = {};
    std::uint8_t TailLength = 0;
    bool AllHead = false;  // the piece is its head: 1 to 3 continuation bytes
};

Utf8Scan ScanUtf8(std::string_view bytes);

// The scan of a piece followed by the next.
Utf8Scan JoinUtf8(const Utf8Scan& first, const Utf8Scan& next);

// Whether the whole text scanned is valid UTF-8 holding a character beyond
// ASCII.
bool IsUtf8BeyondAscii(const Utf8Scan& whole);

}  // namespace kalderex::text
