#include "format/decode.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "format/chunk_format.h"
#include "format/error_codes.h"

namespace kalderex {
namespace {

// Ring positions are taken modulo the ring's size.
constexpr auto RingMask = static_cast<std::uint32_t>(RingSize - 1);

// A group decoded in place may read 8 bytes from its last literal on.
constexpr std::size_t InPlaceGroup = LongestGroup + 8;
// A reference copy may write up to 32 bytes before it settles on its
// length; the bytes past the length are overwritten by what follows.
constexpr std::size_t CopyOverrun = 32;
constexpr std::size_t TokenRoom = MaxMatch + CopyOverrun;
constexpr std::size_t GroupRoom = GroupTokens * MaxMatch + CopyOverrun;

// The ring is kept as a linear history instead: the byte decoded at offset
// t of a chunk was stored at ring position (4078 + t) mod 4096, so while the
// write position belongs to offset t, ring position P last received the
// byte of offset t - distance, distance = ((4078 + t - P - 1) mod 4096) + 1,
// from 1 to 4096. An offset below 0 is a position that still holds its
// space. The sink's buffer keeps at least the last 4096 bytes, so a source
// at or behind the chunk's start is always in it.
static_assert(OutputHistorySize >= RingSize, "the history must hold a whole ring");
static_assert(GroupRoom <= OutputBufferSize - OutputHistorySize);

inline std::uint32_t Distance(std::ptrdiff_t produced, std::uint32_t position) {
    return ((static_cast<std::uint32_t>(produced) + (RingStart - 1) - position) & RingMask) + 1;
}

// Appends the back-reference of the token bytes b0, b1 at out[used], with
// room for TokenRoom bytes there; chunkStart is the index of the chunk's
// first decoded byte (negative once it has left the buffer). Returns the
// new used. The copy runs byte by byte in effect: a source that reaches
// the write position repeats the bytes just produced.
inline std::size_t PutReference(unsigned char* out, std::size_t used, std::ptrdiff_t chunkStart,
                                std::uint32_t b0, std::uint32_t b1) {
    std::uint32_t position = b0 | ((b1 & 0xF0) << 4);
    std::uint32_t length = (b1 & 0x0F) + std::uint32_t{MinMatch};
    std::ptrdiff_t produced = static_cast<std::ptrdiff_t>(used) - chunkStart;
    std::uint32_t distance = Distance(produced, position);
    unsigned char* to = out + used;
    assert(used + TokenRoom <= OutputBufferSize);  // room for the copy and its overrun
    if (static_cast<std::ptrdiff_t>(distance) > produced) [[unlikely]] {
        // Early in the chunk: the first bytes may come from positions that
        // still hold their initial spaces.
        for (std::uint32_t k = 0; k < length; ++k) {
            to[k] =
                static_cast<std::ptrdiff_t>(k) < static_cast<std::ptrdiff_t>(distance) - produced
                    ? RingFill
                    : to[static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(distance)];
        }
        return used + length;
    }
    // The source lies in the buffer: it keeps a whole ring of history.
    assert(distance <= used);
    const unsigned char* from = to - distance;
    if (distance >= 8) [[likely]] {
        // Each 8-byte piece reads only bytes that are final already, and
        // three cover the longest match. One test at 8 rather than a
        // second one at 16 for 16-byte pieces: the loop is bound by
        // mispredicted branches, and distances below 16 are common enough
        // in text that a split there costs more than the third store.
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        std::memcpy(to + 16, from + 16, 8);
    } else if (distance == 1) {
        std::memset(to, from[0], MaxMatch);
    } else {
        for (std::uint32_t k = 0; k < length; ++k) to[k] = from[k];
    }
    return used + length;
}

// Makes room for count bytes behind sink.Used, keeping chunkStart on the
// same byte when the buffer moves its history to the front.
inline Status MakeRoom(ByteSink& sink, std::ptrdiff_t& chunkStart, std::size_t count) {
    assert(count <= OutputBufferSize - OutputHistorySize);
    if (OutputBufferSize - sink.Used >= count) return {};
    std::size_t before = sink.Used;
    FORWARD_IF_ERROR(sink.HandOver());
    chunkStart -= static_cast<std::ptrdiff_t>(before - sink.Used);
    return {};
}

// One group with every rule checked, reading through ReadByte: for the end
// of a payload and the edge of the archive. A read that comes up short
// fails with every byte decoded before it in the sink.
Status DecodeGroupCarefully(ArchiveReader& reader, ByteSink& sink, std::ptrdiff_t& chunkStart,
                            std::int32_t length, std::int32_t& payloadRead) {
    assert(payloadRead < length);
    unsigned char flagByte = 0;
    FORWARD_IF_ERROR(ReadByte(reader, flagByte));
    std::uint32_t flags = flagByte;
    ++payloadRead;
    for (int step = 0; step < static_cast<int>(GroupTokens); ++step, flags >>= 1) {
        if ((flags & 1) == 0 && payloadRead < length - 1) {
            unsigned char b0 = 0;
            unsigned char b1 = 0;
            FORWARD_IF_ERROR(ReadByte(reader, b0));
            FORWARD_IF_ERROR(ReadByte(reader, b1));
            payloadRead += 2;
            FORWARD_IF_ERROR(MakeRoom(sink, chunkStart, TokenRoom));
            sink.Used = PutReference(sink.Bytes, sink.Used, chunkStart, b0, b1);
        } else if (payloadRead < length) {
            // A 1 bit, or a 0 bit that finds only one payload byte left.
            unsigned char literal = 0;
            FORWARD_IF_ERROR(ReadByte(reader, literal));
            ++payloadRead;
            FORWARD_IF_ERROR(MakeRoom(sink, chunkStart, 1));
            sink.Bytes[sink.Used++] = literal;
        } else {
            break;  // the payload is used up; the remaining bits mean nothing
        }
    }
    return {};
}

// Decodes groups straight from the archive buffer while a whole group (17
// bytes at most) and the 8 bytes a literal run may read beyond it are both
// buffered and inside the payload, so no token needs a bound check. Sets
// consumed to the payload bytes decoded, also when a hand-over fails.
Status DecodeGroupsInPlace(ArchiveReader& reader, ByteSink& sink, std::ptrdiff_t& chunkStart,
                           std::size_t available, std::size_t& consumed) {
    assert(available >= InPlaceGroup && available <= BufferedBytes(reader));
    const unsigned char* const start = BufferedData(reader);
    const unsigned char* in = start;
    const unsigned char* const last = start + available - InPlaceGroup;
    unsigned char* out = sink.Bytes;
    std::size_t used = sink.Used;
    while (in <= last) {
        if (OutputBufferSize - used < GroupRoom) {
            // The buffer is handed over: the group goes to the other one.
            sink.Used = used;
            if (Status status = MakeRoom(sink, chunkStart, GroupRoom); status.Failed()) {
                // The groups before this one count as consumed.
                consumed = static_cast<std::size_t>(in - start);
                reader.Position += consumed;
                return status;
            }
            out = sink.Bytes;
            used = sink.Used;
        }
        // The bits above the group's remaining steps are 0, so a run of
        // literals never counts past the group's end.
        std::uint32_t flags = *in++;
        auto steps = static_cast<int>(GroupTokens);
        for (;;) {
            int literals = std::countr_one(flags);
            std::memcpy(out + used, in, 8);
            used += static_cast<std::size_t>(literals);
            in += literals;
            steps -= literals;
            if (steps == 0) break;
            flags >>= literals + 1;
            used = PutReference(out, used, chunkStart, in[0], in[1]);
            in += 2;
            if (--steps == 0) break;
        }
    }
    assert(in <= start + available && used <= OutputBufferSize);
    sink.Used = used;
    consumed = static_cast<std::size_t>(in - start);
    reader.Position += consumed;
    return {};
}

// Inlined into each of its two callers (DecodeCompressed and DecodePayload):
// GCC, left to itself, kept one shared copy out of DecodeCompressed's loop,
// and the in-memory decode benchmark measured up to a fifth slower.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline Status
DecodeCompressedChunk(ArchiveReader& reader, ByteSink& sink, std::int32_t length) {
    std::ptrdiff_t chunkStart = static_cast<std::ptrdiff_t>(sink.Used);
    std::int32_t payloadRead = 0;
    while (payloadRead < length) {
        auto left = static_cast<std::size_t>(length - payloadRead);
        std::size_t buffered = BufferedBytes(reader);
        if (buffered < InPlaceGroup && buffered < left) {
            FORWARD_IF_ERROR(RefillArchive(reader));
            buffered = BufferedBytes(reader);
        }
        std::size_t available = buffered < left ? buffered : left;
        if (available >= InPlaceGroup) {
            std::size_t consumed = 0;
            const Status status =
                DecodeGroupsInPlace(reader, sink, chunkStart, available, consumed);
            payloadRead += static_cast<std::int32_t>(consumed);
            FORWARD_IF_ERROR(status);
        } else {
            FORWARD_IF_ERROR(DecodeGroupCarefully(reader, sink, chunkStart, length, payloadRead));
        }
    }
    return {};
}

// Reads size bytes (a run of whole blocks, or the rest behind them) into
// the sink's free space and appends them. A read that comes up short or
// fails appends only the whole blocks before the point where it stopped:
// nothing of a short block is ever written.
Status CopyPiece(ArchiveReader& reader, ByteSink& sink, std::size_t size) {
    unsigned char* to = nullptr;
    FORWARD_IF_ERROR(OutputSpace(sink, size, to));
    std::size_t got = 0;
    const Status status = ReadUpTo(reader, to, size, got);
    CommitOutput(sink, got == size ? size : got - got % CopyBlockSize);
    FORWARD_IF_ERROR(status);
    RETURN_ERROR_IF(got < size, ShortRead, "ReadBlock", reader.Position);
    return {};
}

// One chunk's payload, for DecodeCompressed and DecodePayload alike.
inline Status DecodeChunkPayload(ArchiveReader& reader, ByteSink& sink, std::int32_t length,
                                 bool raw, const StopCheck& stop) {
    if (raw) return CopyBlocks(reader, sink, length, stop);
    return DecodeCompressedChunk(reader, sink, length);
}

}  // namespace

Status CopyBlocks(ArchiveReader& reader, ByteSink& sink, std::int32_t count,
                  const StopCheck& stop) {
    if (count <= 0) return {};
    auto blocks = static_cast<std::size_t>(count / CopyBlockSize);
    auto rest = static_cast<std::size_t>(count % CopyBlockSize);
    constexpr auto block = static_cast<std::size_t>(CopyBlockSize);
    // Whole blocks go in pieces as large as the buffer's free space holds
    // (51 blocks, about 1 MiB, once the buffer is on its way): one read and
    // one write per piece instead of per block.
    while (blocks > 0) {
        std::size_t room = (OutputBufferSize - sink.Used) / block;
        if (room == 0) {
            FORWARD_IF_ERROR(sink.HandOver());
            continue;
        }
        std::size_t piece = room < blocks ? room : blocks;
        FORWARD_IF_ERROR(CopyPiece(reader, sink, piece * block));
        blocks -= piece;
        // A stop during a long entry is acted on within one piece.
        RETURN_ERROR_IF(stop(), Interrupted, "CopyBlocks", reader.Position);
    }
    if (rest > 0) FORWARD_IF_ERROR(CopyPiece(reader, sink, rest));
    return {};
}

Status DecodePayload(ArchiveReader& reader, ByteSink& sink, std::int32_t length, bool raw,
                     const StopCheck& stop) {
    return DecodeChunkPayload(reader, sink, length, raw, stop);
}

Status DecodeCompressed(ArchiveReader& reader, ByteSink& sink, std::int32_t compressedSize,
                        std::int64_t& bytesRead, const StopCheck& stop) {
    // Counted in 64 bits: a CompressedSize near 2^31 cannot wrap the count
    // and send the loop on to the end of the archive.
    bytesRead = 0;
    while (bytesRead < compressedSize) {
        std::int32_t header = 0;
        FORWARD_IF_ERROR(ReadWord(reader, header));
        bytesRead += 2;
        auto length =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(header) & PayloadLengthMask);
        const bool raw = (static_cast<std::uint32_t>(header) & RawChunkFlag) != 0;
        FORWARD_IF_ERROR(DecodeChunkPayload(reader, sink, length, raw, stop));
        bytesRead += length;
        // A stop during a long entry is acted on within one chunk.
        RETURN_ERROR_IF(stop(), Interrupted, "DecodeCompressed", reader.Position);
    }
    return sink.Flush();
}

}  // namespace kalderex
