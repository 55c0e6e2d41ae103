// Moving one entry's data from an archive reader into a byte sink: the
// block copy of stored data and raw chunks, and the decoder of the chunk
// stream that a compressed entry holds. A failure (a read that comes up
// short or is refused, a refused write, the caller's stop) is returned with
// every byte produced before it committed in the sink; the sink is not
// flushed then.
//
// A chunk (format/chunk_format.h) is raw or compressed. A raw payload is the data
// itself. A compressed payload is LZSS over a 4096-byte ring that starts as spaces
// with its write position at 4078, afresh for every chunk: groups of a flag
// byte (bit 0 first, 1 for a literal) and up to eight tokens; a literal is
// one byte, a back-reference two (12-bit absolute ring position, length
// 3 to 18). A token is decoded only when all its bytes lie inside the
// payload; a 0 bit that finds one payload byte left takes it as a literal.
#pragma once

#include <cstdint>

#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/status.h"

namespace kalderex {

inline constexpr std::int32_t CopyBlockSize = 20480;

// Appends the next count archive bytes to the sink: count / 20480 full
// blocks, then the remainder. Runs of whole blocks move in pieces of up to
// about 1 MiB, and the stop check is looked at after each; every end leaves
// what a copy block by block would: a read that comes up short (100) or
// fails leaves every whole block before it in the sink and nothing of the
// block it stopped in. A count of 0 or less copies nothing. The sink is not
// flushed: the bytes are committed, and the caller flushes (DecodeCompressed
// at the end of its entry, the tool when it closes the file).
Status CopyBlocks(ArchiveReader& reader, ByteSink& sink, std::int32_t count,
                  const StopCheck& stop = {});

// Appends one chunk's payload, the length bytes from the archive position
// on, to the sink: a raw one copied as CopyBlocks does (the stop check is
// looked at after its whole blocks), a compressed one decoded over a fresh
// ring. The sink is not flushed. DecodeCompressed runs it for each chunk it
// meets; a caller that knows where the chunks lie (format/chunk_scan.h)
// runs it on the chunks of its choice.
Status DecodePayload(ArchiveReader& reader, ByteSink& sink, std::int32_t length, bool raw,
                     const StopCheck& stop = {});

// Decodes whole chunks from the archive position on for as long as fewer
// than compressedSize bytes have been read (the test falls only between
// chunks), appends the decoded bytes to the sink and flushes it. The stop
// check is looked at after every chunk. Sets bytesRead to the archive bytes
// read: 2 per chunk header plus every payload, at most one chunk (32769
// bytes) beyond compressedSize.
Status DecodeCompressed(ArchiveReader& reader, ByteSink& sink, std::int32_t compressedSize,
                        std::int64_t& bytesRead, const StopCheck& stop = {});

}  // namespace kalderex
