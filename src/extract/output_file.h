// The current output file: the file the extraction pass has just created
// empty, which the block copy and the chunk decoder only append to. Bytes
// collect in a fixed write buffer that goes to the file when it fills, on
// FlushOutput, OutputSize and CloseOutput, and in the abort path, so an
// abort leaves every byte appended before it in the file.
//
// The buffer also serves the chunk decoder as its history: it always holds
// the last min(4096, bytes appended) bytes of the file, so a back-reference
// of a compressed chunk finds its source in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

// The history the buffer keeps when it is written out: one LZSS ring.
inline constexpr std::size_t OutputHistorySize = 4096;
inline constexpr std::size_t OutputBufferSize = 1024 * 1024;

struct OutputFile {
    Channels* AbortTo = nullptr;  // where a failed write ends the run
    host::FileHandle File = host::NoFile;
    // Bytes[0, Used) are the last Used bytes appended; Bytes[0, Written)
    // are already in the file, Bytes[Written, Used) wait for the next write.
    std::size_t Used = 0;
    std::size_t Written = 0;
    // The writes made to the file since it was attached.
    std::uint64_t Writes = 0;
    std::array<unsigned char, OutputBufferSize> Bytes;
};

// Takes over the file just created empty and registers the abort cleanup in
// output.AbortTo->Cleanup, which writes every buffered byte out.
void AttachOutput(OutputFile& output, host::FileHandle file);

// Appends count bytes. A failed write ends the run: 101 for a short write,
// otherwise the file system's code.
void WriteOutput(OutputFile& output, const void* bytes, std::size_t count);

// Writes the buffered bytes to the file; the history stays in the buffer.
void FlushOutput(OutputFile& output);

// Flushes, then the file's size in bytes.
std::int64_t OutputSize(OutputFile& output);

// Flushes, unregisters the abort cleanup and closes the file.
void CloseOutput(OutputFile& output);

// Makes room for count bytes (at most OutputBufferSize - OutputHistorySize)
// behind Bytes[Used], writing the buffer out and keeping the history when
// needed, and returns where they go. Nothing counts as appended until
// CommitOutput; the abort path writes only committed bytes.
unsigned char* OutputSpace(OutputFile& output, std::size_t count);
inline void CommitOutput(OutputFile& output, std::size_t count) { output.Used += count; }

}  // namespace kalderex
