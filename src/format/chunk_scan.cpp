#include "format/chunk_scan.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "format/chunk_format.h"
#include "format/decode.h"
#include "format/error_codes.h"

namespace kalderex {
namespace {

// Reads count bytes at position without moving the reader: from the
// current window when it holds them all, otherwise straight from the
// source. A header read through the windows would fill a 64 KiB window
// for every chunk (a payload is at most 32 KiB, so the next header is
// rarely buffered) and pull the whole entry through them.
Status ReadAtPlace(ArchiveReader& reader, std::uint64_t position, unsigned char* to,
                   std::size_t count) {
    const ArchiveWindow& window = reader.Windows[reader.Current];
    if (WindowHolds(window, position) && WindowHolds(window, position + count - 1)) {
        std::memcpy(to, window.Bytes.data() + (position - window.Start), count);
        return {};
    }
    std::size_t got = 0;
    const int code = reader.Source.ReadAt(reader.Source.Context, to, count, position, got);
    RETURN_ERROR_IF(code != 0, code, "ReadByte", position + got);
    RETURN_ERROR_IF(got < count, ShortRead, "ReadByte", position + got);
    return {};
}

}  // namespace

Status ScanChunks(ArchiveReader& reader, std::int32_t compressedSize,
                  std::vector<ChunkPlace>& chunks, std::int64_t& bytesRead, const StopCheck& stop) {
    // Counted in 64 bits, as DecodeCompressed counts.
    bytesRead = 0;
    std::uint64_t position = reader.Position;
    std::int32_t lastLength = 0;
    std::size_t sinceStopCheck = 0;
    while (bytesRead < compressedSize) {
        unsigned char header[2];
        FORWARD_IF_ERROR(ReadAtPlace(reader, position, header, 2));
        const std::uint32_t word = (std::uint32_t{header[0]} << 8) | header[1];
        const auto length = static_cast<std::int32_t>(word & PayloadLengthMask);
        chunks.push_back({position, length, (word & RawChunkFlag) != 0});
        position += 2 + static_cast<std::uint64_t>(length);
        bytesRead += 2 + length;
        lastLength = length;
        if (++sinceStopCheck == ScanStopInterval) {
            sinceStopCheck = 0;
            RETURN_ERROR_IF(stop(), Interrupted, "ScanChunks", position);
        }
    }
    // The header after each payload proved it there; the last one has none
    // behind it, so its last byte is read instead. One read of a byte per
    // entry: the source has no size to ask for, and this is cheaper than
    // learning it.
    if (lastLength > 0) {
        unsigned char last = 0;
        FORWARD_IF_ERROR(ReadAtPlace(reader, position - 1, &last, 1));
    }
    // The window stays the current one, as after DecodeCompressed: the scan
    // and the decode after it read the same data area.
    reader.Position = position;
    return {};
}

Status DecodeChunks(ArchiveReader& reader, ByteSink& sink, std::span<const ChunkPlace> chunks,
                    const StopCheck& stop) {
    for (const ChunkPlace& chunk : chunks) {
        // Set rather than moved (MoveArchive): the jump over the header, or
        // back to the start of a range, keeps filling the current window.
        reader.Position = chunk.Position + 2;
        FORWARD_IF_ERROR(DecodePayload(reader, sink, chunk.Length, chunk.Raw, stop));
        RETURN_ERROR_IF(stop(), Interrupted, "DecodeChunks", reader.Position);
    }
    return sink.Flush();
}

namespace {

// A whole group walked without a branch on its tokens (the walk token by
// token is bound by mispredicted branches): for each flag byte, where each
// of its eight tokens starts behind it, a mask that keeps the length bits
// of a reference's second byte and drops a literal's, and the group's
// bytes.
struct GroupShapes {
    std::array<std::array<std::uint8_t, GroupTokens>, 256> Start{};
    std::array<std::array<std::uint8_t, GroupTokens>, 256> LengthMask{};
    std::array<std::uint8_t, 256> Bytes{};
    std::array<std::uint8_t, 256> Literals{};
};
constexpr GroupShapes MakeGroupShapes() {
    GroupShapes shapes;
    for (std::size_t flags = 0; flags < 256; ++flags) {
        std::uint8_t at = 1;
        for (std::size_t step = 0; step < GroupTokens; ++step) {
            const bool literal = ((flags >> step) & 1) != 0;
            // A literal's entry reads its own byte or the next token's,
            // inside the group's 17 bytes either way, and keeps nothing.
            shapes.Start[flags][step] = static_cast<std::uint8_t>(at + 1);
            shapes.LengthMask[flags][step] = literal ? 0 : 0x0F;
            at = static_cast<std::uint8_t>(at + (literal ? 1 : 2));
            if (literal) ++shapes.Literals[flags];
        }
        shapes.Bytes[flags] = at;
    }
    return shapes;
}
constexpr GroupShapes Shapes = MakeGroupShapes();

// The bytes one compressed payload of length bytes, from the archive
// position on, decodes to. Whole groups lying in the buffered bytes are
// walked in place; the last bytes of a payload and a group across the
// window's edge one byte at a time, with the end-of-payload rules.
Status MeasurePayload(ArchiveReader& reader, std::int32_t length, std::int64_t& size) {
    constexpr auto shortest = static_cast<std::int64_t>(MinMatch);
    std::int32_t payloadRead = 0;
    while (payloadRead < length) {
        const auto left = static_cast<std::size_t>(length - payloadRead);
        std::size_t buffered = BufferedBytes(reader);
        if (buffered < LongestGroup && buffered < left) {
            FORWARD_IF_ERROR(RefillArchive(reader));
            buffered = BufferedBytes(reader);
        }
        const std::size_t available = buffered < left ? buffered : left;
        if (available >= LongestGroup) {
            const unsigned char* const start = BufferedData(reader);
            const unsigned char* in = start;
            const unsigned char* const last = start + available - LongestGroup;
            std::int64_t produced = 0;
            while (in <= last) {
                const unsigned flags = *in;
                const auto& starts = Shapes.Start[flags];
                const auto& masks = Shapes.LengthMask[flags];
                const unsigned literals = Shapes.Literals[flags];
                auto group =
                    static_cast<std::uint32_t>(literals + (GroupTokens - literals) * MinMatch);
                for (std::size_t step = 0; step < GroupTokens; ++step)
                    group += static_cast<std::uint32_t>(in[starts[step]] & masks[step]);
                produced += group;
                in += Shapes.Bytes[flags];
            }
            const auto consumed = static_cast<std::size_t>(in - start);
            reader.Position += consumed;
            payloadRead += static_cast<std::int32_t>(consumed);
            size += produced;
            continue;
        }
        // One group with every rule checked, as the decoder's careful path.
        unsigned char flagByte = 0;
        FORWARD_IF_ERROR(ReadByte(reader, flagByte));
        ++payloadRead;
        std::uint32_t flags = flagByte;
        for (std::size_t step = 0; step < GroupTokens; ++step, flags >>= 1) {
            unsigned char token = 0;
            if ((flags & 1) == 0 && payloadRead < length - 1) {
                FORWARD_IF_ERROR(ReadByte(reader, token));
                FORWARD_IF_ERROR(ReadByte(reader, token));
                payloadRead += 2;
                size += (token & 0x0F) + shortest;
            } else if (payloadRead < length) {
                FORWARD_IF_ERROR(ReadByte(reader, token));
                ++payloadRead;
                ++size;
            } else {
                break;
            }
        }
    }
    return {};
}

}  // namespace

Status MeasureChunks(ArchiveReader& reader, std::span<const ChunkPlace> chunks, std::int64_t& size,
                     const StopCheck& stop) {
    size = 0;
    for (const ChunkPlace& chunk : chunks) {
        if (chunk.Raw) {
            size += chunk.Length;
        } else {
            reader.Position = chunk.Position + 2;
            FORWARD_IF_ERROR(MeasurePayload(reader, chunk.Length, size));
        }
        RETURN_ERROR_IF(stop(), Interrupted, "MeasureChunks", reader.Position);
    }
    return {};
}

}  // namespace kalderex
