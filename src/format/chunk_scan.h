// A compressed entry's chunk stream taken apart at its chunk headers. Every
// chunk decodes over a fresh ring and needs nothing of the chunks before
// it, so once the headers are known (ScanChunks), any run of consecutive
// chunks decodes on its own (DecodeChunks): workers with a reader and a
// sink each can decode the pieces of one entry side by side, and the
// pieces, written in order, are the bytes DecodeCompressed produces.
//
// The scan is meant to go first and to succeed only when the whole stream
// is there: a stream that ends early fails the scan, and the caller decodes
// it with DecodeCompressed instead, which produces the exact partial output
// and the exact failure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/status.h"

namespace kalderex {

// One chunk of a compressed entry's stream: the archive position of its
// header, its payload length and kind.
struct ChunkPlace {
    std::uint64_t Position = 0;
    std::int32_t Length = 0;
    bool Raw = false;
};

// How many chunks the scan walks between two looks at the stop check.
inline constexpr std::size_t ScanStopInterval = 64;

// Walks the chunk headers from the archive position on as DecodeCompressed
// does, for as long as fewer than compressedSize bytes are counted (2 per
// header plus each payload), appends each chunk to chunks and sets
// bytesRead to the count DecodeCompressed reports for the same stream. Only
// the headers are read, 2 bytes each, from the current window when it holds
// them and straight from the source otherwise, so the payloads never pass
// through the windows. Every header read proves the payload before it
// complete; the last payload is proven by a read of its last byte. Fails
// with ShortRead ("ReadByte", the position of the missing byte) when a
// header or the last payload runs past the end of the source, with the
// source's code when it refuses a read, and with Interrupted
// ("ScanChunks") when the stop check, looked at every ScanStopInterval
// chunks, says stop. On success the archive position is the end of the
// stream, where DecodeCompressed leaves it.
Status ScanChunks(ArchiveReader& reader, std::int32_t compressedSize,
                  std::vector<ChunkPlace>& chunks, std::int64_t& bytesRead,
                  const StopCheck& stop = {});

// Decodes the chunks, each read at its own place, into the sink: appends
// exactly the bytes DecodeCompressed appends for them, and flushes the
// sink. The stop check is looked at after every chunk (Interrupted,
// "DecodeChunks"). A failure leaves every byte produced before it
// committed in the sink, which is not flushed then.
Status DecodeChunks(ArchiveReader& reader, ByteSink& sink, std::span<const ChunkPlace> chunks,
                    const StopCheck& stop = {});

// Sets size to the number of bytes DecodeChunks appends for the chunks,
// without decoding them: a raw chunk's length, and for a compressed one its
// literals and the lengths of its references, walked with the decoder's
// rules at the end of a payload. Reads only the compressed payloads. The
// stop check is looked at after every chunk (Interrupted, "MeasureChunks");
// a read that comes up short or is refused fails as ReadByte.
Status MeasureChunks(ArchiveReader& reader, std::span<const ChunkPlace> chunks, std::int64_t& size,
                     const StopCheck& stop = {});

}  // namespace kalderex
