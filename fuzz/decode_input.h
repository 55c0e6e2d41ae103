// The decode target's input: an 8-byte scene, then the chunk stream.
//
//   byte 0     how CompressedSize is chosen (bits 0-1, below) and two flags
//   bytes 1-4  a big-endian Long for the size choice
//   byte 5     StreamAtBufferEdge: stream bytes the archive buffer holds
//              when the decoder starts; the rest needs a refill
//   bytes 6-7  OutputNearlyFull: big-endian, the room the write buffer has
//              left when the decoder starts
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalderex::fuzz {

inline constexpr std::size_t DecodeSceneSize = 8;

enum class SizeChoice : unsigned char {
    StreamLength = 0,   // exactly the stream's length
    ShortOfStream = 1,  // the stream's length less the Long's low byte
    Given = 2,          // the Long itself
    Largest = 3,        // 0x7FFFFFFF: decode until the archive ends
};

// The stream lies behind a zero-filled area in the archive, and the archive
// buffer was filled from position 0 before the move to the stream, as the
// extraction pass leaves it after the tables.
inline constexpr unsigned char StreamAtBufferEdge = 0x04;
// The output file already holds bytes, and its write buffer is full up to
// the given room, so the decoder's bytes make it move its history.
inline constexpr unsigned char OutputNearlyFull = 0x08;

struct DecodeScene {
    SizeChoice Size = SizeChoice::StreamLength;
    unsigned char Flags = 0;
    std::int32_t Value = 0;
    unsigned char Buffered = 0;
    std::uint16_t Room = 0;
};

inline DecodeScene ReadScene(const std::uint8_t* bytes) {
    DecodeScene scene;
    scene.Size = static_cast<SizeChoice>(bytes[0] & 0x03);
    scene.Flags = bytes[0] & (StreamAtBufferEdge | OutputNearlyFull);
    scene.Value =
        static_cast<std::int32_t>(std::uint32_t{bytes[1]} << 24 | std::uint32_t{bytes[2]} << 16 |
                                  std::uint32_t{bytes[3]} << 8 | bytes[4]);
    scene.Buffered = bytes[5];
    scene.Room = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    return scene;
}

inline std::string DecodeInput(const DecodeScene& scene, std::string_view stream) {
    auto value = static_cast<std::uint32_t>(scene.Value);
    std::string input = {static_cast<char>(static_cast<unsigned char>(scene.Size) | scene.Flags),
                         static_cast<char>(value >> 24),
                         static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8),
                         static_cast<char>(value),
                         static_cast<char>(scene.Buffered),
                         static_cast<char>(scene.Room >> 8),
                         static_cast<char>(scene.Room)};
    return input + std::string(stream);
}

inline std::int32_t CompressedSizeFor(const DecodeScene& scene, std::size_t streamLength) {
    auto length = static_cast<std::int32_t>(streamLength);
    switch (scene.Size) {
        case SizeChoice::StreamLength: return length;
        case SizeChoice::ShortOfStream: return length - (scene.Value & 0xFF);
        case SizeChoice::Given: return scene.Value;
        case SizeChoice::Largest: break;
    }
    return 0x7FFFFFFF;
}

}  // namespace kalderex::fuzz
