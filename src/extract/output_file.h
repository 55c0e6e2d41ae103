// The current output file: the file the extraction pass has just created
// empty, which the block copy and the chunk decoder only append to. Bytes
// collect in one of three page-aligned 1 MiB buffers; when it fills, it is
// handed to the writer and the next one is filled meanwhile. The writer is
// a thread of its own where the build has threads (KALDEREX_WRITER_THREAD),
// otherwise the write happens at the hand-over. FlushOutput, OutputSize,
// CloseOutput and the abort path wait for the writer, so the file holds
// every byte appended before them, in order.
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

// The history a buffer keeps when it is handed over: one LZSS ring.
inline constexpr std::size_t OutputHistorySize = 4096;
inline constexpr std::size_t OutputBufferSize = 1024 * 1024;
// Writes from a page-aligned buffer cost the kernel about half of what
// unaligned ones do; the history is one page, so the bytes behind it are
// aligned too.
inline constexpr std::size_t OutputAlignment = 4096;
// One buffer fills while the others wait for the writer or are written.
inline constexpr std::size_t OutputBufferCount = 3;

// The writer thread's state (output_file.cpp), made at the first hand-over.
struct OutputWriter;

struct OutputFile {
    Channels* AbortTo = nullptr;  // where a failed write ends the run
    host::FileHandle File = host::NoFile;
    // The buffer being filled: Bytes[0, Used) are the last Used bytes
    // appended; Bytes[0, Written) are in the file or handed to the writer,
    // Bytes[Written, Used) wait for the next hand-over.
    unsigned char* Bytes = nullptr;
    std::size_t Used = 0;
    std::size_t Written = 0;
    // The code of a write that failed; nothing more is written after it.
    int Failed = 0;
    OutputWriter* Writer = nullptr;
    std::size_t Current = 0;  // the index of the buffer being filled
    alignas(OutputAlignment)
        std::array<std::array<unsigned char, OutputBufferSize>, OutputBufferCount> Buffers;

    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Stops the writer thread, if there is one.
    ~OutputFile();
};

// Takes over the file just created empty and registers the abort cleanup in
// output.AbortTo->Cleanup, which waits for the writer and writes every
// buffered byte out.
void AttachOutput(OutputFile& output, host::FileHandle file);

// Writes the buffered bytes to the file and waits until every byte handed
// over is there; the history stays in the buffer. A failed write ends the
// run: 101 for a short write, otherwise the file system's code.
void FlushOutput(OutputFile& output);

// Flushes, then the file's size in bytes.
std::int64_t OutputSize(OutputFile& output);

// Flushes, unregisters the abort cleanup and closes the file.
void CloseOutput(OutputFile& output);

// Makes room for count bytes (at most OutputBufferSize - OutputHistorySize)
// behind Bytes[Used], handing the buffer over and moving to the next one
// with the history when needed, and returns where they go. Nothing counts
// as appended until CommitOutput; the abort path writes only committed
// bytes.
unsigned char* OutputSpace(OutputFile& output, std::size_t count);
inline void CommitOutput(OutputFile& output, std::size_t count) { output.Used += count; }

}  // namespace kalderex
