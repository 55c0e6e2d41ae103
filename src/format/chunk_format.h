// The numbers of the chunk stream that a compressed entry holds, for every
// piece that reads or writes it: the decoder, the chunk scan, the encoder
// and the work ahead of the extraction pass.
//
// The stream is chunks back to back, each a Word header (big-endian) and its
// payload: bit 15 of the header set makes a raw chunk, whose payload is the
// data itself; bits 0 to 14 are the payload's length. A compressed payload
// is LZSS over a ring of RingSize bytes that starts, afresh for every chunk,
// all RingFill with its write position at RingStart: groups of a flag byte
// (bit 0 first, 1 for a literal) and up to GroupTokens tokens, a literal one
// byte, a back-reference two (a 12-bit absolute ring position and the
// length - MinMatch in 4 bits).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalderex {

// The chunk header.
inline constexpr std::uint32_t RawChunkFlag = 0x8000;
inline constexpr std::uint32_t PayloadLengthMask = 0x7FFF;
// The largest payload, raw or compressed.
inline constexpr std::size_t MaxPayloadLength = PayloadLengthMask;

// The ring of a compressed chunk.
inline constexpr std::size_t RingSize = 4096;
inline constexpr unsigned char RingFill = 0x20;

// A back-reference copies MinMatch to MaxMatch bytes.
inline constexpr std::size_t MinMatch = 3;
inline constexpr std::size_t MaxMatch = 18;

// The write position of a fresh ring: the first decoded byte goes there.
inline constexpr auto RingStart = static_cast<std::uint32_t>(RingSize - MaxMatch);

// A flag byte leads a group of up to GroupTokens tokens; the longest group
// is its flag byte and as many back-references.
inline constexpr std::size_t GroupTokens = 8;
inline constexpr std::size_t LongestGroup = 1 + GroupTokens * 2;

// The most bytes that streamBytes bytes of chunk stream (0 or more, headers
// included) decode to. No coding is denser than groups of back-references
// of MaxMatch bytes each: LongestGroup payload bytes for GroupTokens *
// MaxMatch decoded, 144 for 17; a shorter group, the last of a payload,
// decodes to less for its bytes, and every header adds 2 bytes that decode
// to none.
constexpr std::int64_t MostDecodedBytes(std::int64_t streamBytes) {
    return streamBytes * static_cast<std::int64_t>(GroupTokens * MaxMatch) /
           static_cast<std::int64_t>(LongestGroup);
}

}  // namespace kalderex
