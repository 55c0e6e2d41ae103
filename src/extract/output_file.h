// The current output file: the file the extraction pass has just created
// empty, the byte sink (format/byte_sink.h) that the block copy and the
// chunk decoder append to. Bytes collect in one of three page-aligned 1 MiB
// buffers; when it fills, it is handed to the writer and the next one is
// filled meanwhile. The writer is a thread of its own where the build has
// threads (writer_thread.cpp), otherwise the write happens at the hand-over
// (writer_inline.cpp). FlushOutput, OutputSize, CloseOutput and the abort
// path wait for the writer, so the file holds every byte appended before
// them, in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

// Writes from a page-aligned buffer cost the kernel about half of what
// unaligned ones do; the history is one page, so the bytes behind it are
// aligned too.
inline constexpr std::size_t OutputAlignment = 4096;
// One buffer fills while the others wait for the writer or are written.
inline constexpr std::size_t OutputBufferCount = 3;

// The writer's state (output_writer.h), made at the first hand-over.
struct OutputWriter;

// Bytes[0, Written) are in the file or handed to the writer.
struct OutputFile final : ByteSink {
    // The run's channels: the abort cleanup is registered there, and a write,
    // size or close that fails through the calls below ends the run there.
    Channels* AbortTo = nullptr;
    host::FileHandle File = host::NoFile;
    // The code of a write that failed; nothing more is written after it.
    int Failed = 0;
    OutputWriter* Writer = nullptr;
    std::size_t Current = 0;  // the index of the buffer being filled
    alignas(OutputAlignment)
        std::array<std::array<unsigned char, OutputBufferSize>, OutputBufferCount> Buffers;

    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Stops the writer thread, if there is one, and closes a file still open
    // (a run that ended early), ignoring a failure.
    ~OutputFile();

    // A failed write gives its code (101 for a short write, otherwise the
    // file system's) as WriteOutput; nothing more is written after it.
    Status HandOver() override;
    Status Flush() override;
};

// Takes over the file just created empty and registers the abort cleanup in
// output.AbortTo->Cleanup, which waits for the writer and writes every
// buffered byte out.
void AttachOutput(OutputFile& output, host::FileHandle file);

// Flushes; a failed write ends the run.
void FlushOutput(OutputFile& output);

// Flushes, then the file's size in bytes.
std::int64_t OutputSize(OutputFile& output);

// Flushes, unregisters the abort cleanup and closes the file.
void CloseOutput(OutputFile& output);

}  // namespace kalderex
