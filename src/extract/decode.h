// Moving one entry's data from the archive into the current output file:
// the block copy of stored data and raw chunks, and the decoder of the
// chunk stream that a compressed entry holds.
//
// The chunk stream: chunks back to back, each a big-endian 16-bit header
// (bit 15 set: raw chunk; bits 0 to 14: the payload length L, 0 to 32767)
// followed by L payload bytes. A raw payload is the data itself. A
// compressed payload is LZSS over a 4096-byte ring that starts as spaces
// with its write position at 4078, afresh for every chunk: groups of a flag
// byte (bit 0 first, 1 for a literal) and up to eight tokens; a literal is
// one byte, a back-reference two (12-bit absolute ring position, length
// 3 to 18). A token is decoded only when all its bytes lie inside the
// payload; a 0 bit that finds one payload byte left takes it as a literal.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "extract/output_file.h"

namespace kalderex {

inline constexpr std::int32_t CopyBlockSize = 20480;

// Appends the next count archive bytes to the output: count / 20480 full
// blocks, then the remainder. Runs of whole blocks move in pieces of up to
// about 1 MiB; every end leaves what a copy block by block would: a read
// that comes up short (100) or fails leaves every whole block before it in
// the output and nothing of the block it stopped in. A count of 0 or less
// copies nothing.
void CopyBlocks(Archive& archive, OutputFile& output, std::int32_t count);

// Decodes whole chunks from the archive position on for as long as fewer
// than compressedSize bytes have been read (the test falls only between
// chunks), appends the decoded bytes to the output and writes them out.
// Returns the archive bytes read: 2 per chunk header plus every payload, at
// most one chunk (32769 bytes) beyond compressedSize.
std::int64_t DecodeCompressed(Archive& archive, OutputFile& output, std::int32_t compressedSize);

}  // namespace kalderex
