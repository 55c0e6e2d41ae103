/*
 * Packs data into a stream of chunks and decodes such streams with a plain decoder that tests can
 * compare against. A chunk is a two-byte header, whose top bit marks raw data and whose low 15
 * bits give the length, and then its payload. EncodePayload turns as much data as fits into flag
 * bytes, literals and back references; the chunk makers add headers, and the stream packers repeat
 * this on what is left. Encoder and decoder must agree on the ring's start, its initial spaces and
 * its reset at each compressed chunk.
 */
#include "support/chunk_coder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace kalderex::test {
namespace {

constexpr std::size_t RingSize = 4096;
constexpr std::uint32_t RingStart = 4078;
constexpr std::size_t MinMatch = 3;
// A reference stores its length less MinMatch in four bits, so the longest is 15 + 3 = 18.
constexpr std::size_t MaxMatch = 18;
constexpr int ChainDepth = 32;
constexpr int HashBits = 15;

std::uint32_t Hash(const unsigned char* bytes) {
    std::uint32_t v = bytes[0] | static_cast<std::uint32_t>(bytes[1]) << 8 |
                      static_cast<std::uint32_t>(bytes[2]) << 16;
    // Keeps the top 15 bits of the product as an index into head. Different triples may share an
    // index, so a candidate's bytes are still compared.
    return (v * 2654435761u) >> (32 - HashBits);
}

std::string Header(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

}  // namespace

// Encodes a prefix of data in at most maxPayload bytes and sets consumed to the length of that
// prefix. With room for less than a flag byte and a literal it returns an empty payload and
// consumes nothing.
std::string EncodePayload(std::string_view data, std::size_t maxPayload, std::size_t& consumed,
                          Search search) {
    maxPayload = std::min(maxPayload, MaxPayload);
    // No payload decodes to more than 9 bytes per byte.
    std::size_t take = std::min(data.size(), 9 * maxPayload);
    // The window: the ring's 4096 initial spaces, then the data. Output
    // offset t is window index 4096 + t.
    std::vector<unsigned char> window(RingSize + take, ' ');
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take),
              window.begin() + RingSize);
    const std::size_t end = window.size();
    std::vector<std::int32_t> head(std::size_t{1} << HashBits, -1);
    std::vector<std::int32_t> previous(end, -1);
    // Puts a position at the front of the chain for its three-byte hash, so chains run from the
    // newest position to the oldest. The last two positions are left out because hashing them
    // would read past the window.
    auto insert = [&](std::size_t at) {
        if (at + MinMatch > end) return;
        std::uint32_t h = Hash(&window[at]);
        previous[at] = head[h];
        head[h] = static_cast<std::int32_t>(at);
    };
    // A few of the spaces are enough to find any run of spaces.
    for (std::size_t at = RingSize - MaxMatch; at < RingSize; ++at) insert(at);

    std::string payload;
    std::size_t flagAt = 0;
    int tokens = 0;
    std::size_t at = RingSize;
    while (at < end) {
        std::size_t bestLength = 0;
        std::size_t bestFrom = 0;
        std::size_t longest = std::min(MaxMatch, end - at);
        if (longest >= MinMatch) {
            // A depth of -1 counts down without meeting 0, so an exhaustive search is bounded just
            // by the chain and the ring's reach.
            int depth = search == Search::Exhaustive ? -1 : ChainDepth;
            for (std::int32_t from = head[Hash(&window[at])];
                 from >= 0 && at - static_cast<std::size_t>(from) <= RingSize && depth-- != 0;
                 from = previous[static_cast<std::size_t>(from)]) {
                std::size_t length = 0;
                while (length < longest &&
                       window[static_cast<std::size_t>(from) + length] == window[at + length]) {
                    ++length;
                }
                // On equal lengths the nearer source stays, as it was found first.
                if (length > bestLength) {
                    bestLength = length;
                    bestFrom = static_cast<std::size_t>(from);
                    if (length == longest) break;
                }
            }
        }
        bool literal = bestLength < MinMatch;
        // A new flag byte is counted together with its first token, so a payload does not end in a
        // flag byte without a token, and a token that does not fit is left whole for the next
        // chunk.
        std::size_t need = (tokens % 8 == 0 ? 1u : 0u) + (literal ? 1u : 2u);
        if (payload.size() + need > maxPayload) break;
        if (tokens % 8 == 0) {
            flagAt = payload.size();
            payload += '\0';
        }
        if (literal) {
            // A set bit marks a literal, the lowest bit standing for the first token; references
            // leave theirs clear.
            payload[flagAt] = static_cast<char>(payload[flagAt] | (1 << (tokens % 8)));
            payload += static_cast<char>(window[at]);
            insert(at);
            ++at;
        } else {
            // The absolute ring position that holds the source byte now.
            std::size_t distance = at - bestFrom;  // 1 to 4096
            std::uint32_t ringPos = (RingStart + static_cast<std::uint32_t>(at - RingSize)) % 4096;
            // For "abcabc" the second "abc" is at ring position 4081 with distance 3, giving 4078,
            // or FEE. It is written as EE F0: the low eight bits, then the high four above a
            // length code of 0.
            std::uint32_t position = (ringPos + 4096 - static_cast<std::uint32_t>(distance)) % 4096;
            payload += static_cast<char>(position & 0xFF);
            payload += static_cast<char>(((position >> 4) & 0xF0) | (bestLength - MinMatch));
            // The positions inside the match are indexed too, so later data can refer to them.
            for (std::size_t k = 0; k < bestLength; ++k) insert(at + k);
            at += bestLength;
        }
        ++tokens;
    }
    consumed = at - RingSize;
    return payload;
}

std::string RawChunk(std::string_view data) {
    if (data.size() > MaxPayload)
        throw std::invalid_argument("a raw chunk holds at most 32767 bytes");
    return Header(0x8000 | static_cast<std::uint32_t>(data.size())) + std::string(data);
}

std::string CompressedChunk(std::string_view data) {
    std::size_t consumed = 0;
    std::string payload = EncodePayload(data, MaxPayload, consumed);
    if (consumed != data.size()) throw std::invalid_argument("the data does not fit one chunk");
    return Header(static_cast<std::uint32_t>(payload.size())) + payload;
}

std::string PackStream(std::string_view data, Search search) {
    std::string stream;
    while (!data.empty()) {
        std::size_t consumed = 0;
        std::string payload = EncodePayload(data, MaxPayload, consumed, search);
        // Raw is chosen unless encoding saves bytes. The consumed count is then no larger than the
        // payload, so it fits a raw chunk. Data without any match fills a payload with 3640 groups
        // of 9 bytes and one of 7, which covers 29126 bytes.
        if (payload.size() >= consumed) {
            stream += RawChunk(data.substr(0, consumed));
        } else {
            stream += Header(static_cast<std::uint32_t>(payload.size())) + payload;
        }
        data.remove_prefix(consumed);
    }
    return stream;
}

std::string PackRandomly(std::string_view data, std::mt19937& random) {
    auto below = [&](std::size_t bound) {  // 0 to bound
        return std::uniform_int_distribution<std::size_t>(0, bound)(random);
    };
    std::string stream;
    while (!data.empty()) {
        // Sizes from tiny to the largest a chunk can hold; now and then an
        // empty chunk of either kind.
        std::size_t size = below(3) == 0 ? below(40) : below(MaxPayload);
        if (below(15) == 0) size = 0;
        if (below(1) == 0) {
            std::string_view piece = data.substr(0, std::min(size, data.size()));
            stream += RawChunk(piece);
            data.remove_prefix(piece.size());
        } else {
            // Limit the decoded size too, so chunks also end where the
            // payload still has room.
            std::size_t decoded =
                below(1) == 0 ? data.size() : std::max<std::size_t>(1, below(4 * size));
            std::size_t consumed = 0;
            std::string payload = EncodePayload(data.substr(0, decoded), size, consumed);
            stream += Header(static_cast<std::uint32_t>(payload.size())) + payload;
            data.remove_prefix(consumed);
        }
    }
    return stream;
}

Decoded ReferenceDecode(std::string_view stream, std::int32_t compressedSize) {
    Decoded result;
    std::size_t next = 0;
    auto read = [&](std::uint32_t& byte) {
        if (next >= stream.size()) {
            result.EndedShort = true;
            return false;
        }
        byte = static_cast<unsigned char>(stream[next++]);
        return true;
    };
    std::int64_t bytesRead = 0;
    // The limit is tested between chunks, so a chunk that starts below it is decoded whole; a
    // compressedSize of 1 decodes exactly one chunk of a non-empty stream.
    while (bytesRead < compressedSize) {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (!read(high) || !read(low)) return result;
        bytesRead += 2;
        std::uint32_t header = high << 8 | low;
        std::int32_t length = static_cast<std::int32_t>(header & 0x7FFF);
        if (header & 0x8000) {
            // Blocks of 20480: a block that comes up short is not written.
            for (std::int32_t done = 0; done < length;) {
                // A raw chunk of 32767 bytes is taken as 20480 and 12287; if the stream ends
                // within the second part, the first stays in Output.
                std::size_t block = static_cast<std::size_t>(std::min(length - done, 20480));
                if (stream.size() - next < block) {
                    result.EndedShort = true;
                    return result;
                }
                result.Output.append(stream.substr(next, block));
                next += block;
                done += static_cast<std::int32_t>(block);
            }
        } else {
            std::array<unsigned char, 4096> ring;
            ring.fill(0x20);
            std::uint32_t ringPos = 4078;
            std::int32_t payloadRead = 0;
            // Writes to the output and the ring at once, so a reference may overlap its own
            // output: a source one position back repeats that byte.
            auto put = [&](unsigned char byte) {
                result.Output += static_cast<char>(byte);
                ring[ringPos] = byte;
                ringPos = (ringPos + 1) % 4096;
            };
            while (payloadRead < length) {
                std::uint32_t flags = 0;
                if (!read(flags)) return result;
                ++payloadRead;
                for (int step = 0; step < 8; ++step, flags >>= 1) {
                    // A reference needs two payload bytes. With one left, that byte is taken as a
                    // literal whatever its flag says, and with none left the remaining flags are
                    // ignored, so payloadRead ends exactly at length.
                    if ((flags & 1) == 0 && payloadRead < length - 1) {
                        std::uint32_t b0 = 0;
                        std::uint32_t b1 = 0;
                        if (!read(b0) || !read(b1)) return result;
                        payloadRead += 2;
                        std::uint32_t position = b0 | ((b1 & 0xF0) << 4);
                        std::uint32_t count = (b1 & 0x0F) + 3;
                        for (std::uint32_t k = 0; k < count; ++k) put(ring[(position + k) % 4096]);
                    } else if (payloadRead < length) {
                        std::uint32_t byte = 0;
                        if (!read(byte)) return result;
                        ++payloadRead;
                        put(static_cast<unsigned char>(byte));
                    }
                }
            }
        }
        bytesRead += length;
        // Set after a complete chunk, so when the stream ends short it still holds the total up to
        // the last whole one.
        result.BytesRead = bytesRead;
    }
    return result;
}

}  // namespace kalderex::test
