// Where decoded and copied bytes go: a byte sink, which is the output file
// for the tool (extract/output_file.h) and a memory buffer for a test, a
// fuzz target or a benchmark (MemorySink below). The block copy and the
// chunk decoder append to the sink's buffer in place and call the sink only
// when it is full, and the decoder once more at the end of its entry
// (Flush), so the interface costs nothing per byte. The block copy never
// flushes: after it the caller does (the tool when it closes the file).
//
// The buffer also serves the chunk decoder as its history: it always holds
// the last min(4096, bytes appended) bytes, so a back-reference of a
// compressed chunk finds its source in it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "format/status.h"

namespace kalderex {

// The history a buffer keeps when it is handed on: one LZSS ring.
inline constexpr std::size_t OutputHistorySize = 4096;
// The size of a sink's buffer. The fuzz builds make it smaller, so that
// small inputs reach the hand-over (24 KiB) or the parted decode (280 KiB).
#ifdef KALDEREX_OUTPUT_BUFFER_SIZE
inline constexpr std::size_t OutputBufferSize = KALDEREX_OUTPUT_BUFFER_SIZE;
#else
inline constexpr std::size_t OutputBufferSize = 1024 * 1024;
#endif
static_assert(OutputBufferSize >= 20480 + OutputHistorySize,
              "a copy block must fit behind the history");

class ByteSink {
public:
    // The buffer being filled, OutputBufferSize bytes: Bytes[0, Used) are
    // the last Used bytes appended; Bytes[0, Written) are handed on already,
    // Bytes[Written, Used) wait for the next hand-over.
    unsigned char* Bytes = nullptr;
    std::size_t Used = 0;
    std::size_t Written = 0;

    // Hands Bytes[Written, Used) on and moves to a buffer that starts with
    // the last min(OutputHistorySize, Used) bytes (Used and Written are then
    // both that count). A failure is the code of the write and "WriteOutput".
    virtual Status HandOver() = 0;
    // Hands Bytes[Written, Used) on and waits until every byte handed on is
    // stored; the history stays in the buffer.
    virtual Status Flush() = 0;

protected:
    ~ByteSink() = default;
};

// Makes room for count bytes (at most OutputBufferSize - OutputHistorySize)
// behind Bytes[Used], handing the buffer on when needed, and sets to where
// they go. Nothing counts as appended until CommitOutput.
inline Status OutputSpace(ByteSink& sink, std::size_t count, unsigned char*& to) {
    if (OutputBufferSize - sink.Used < count) FORWARD_IF_ERROR(sink.HandOver());
    to = sink.Bytes + sink.Used;
    return {};
}
inline void CommitOutput(ByteSink& sink, std::size_t count) { sink.Used += count; }

// A sink that keeps everything in memory: Stored holds the bytes handed on,
// in order; after Flush it holds every byte appended.
class MemorySink final : public ByteSink {
public:
    MemorySink();
    MemorySink(const MemorySink&) = delete;
    MemorySink& operator=(const MemorySink&) = delete;
    ~MemorySink() = default;

    Status HandOver() override;
    Status Flush() override;
    // Starts afresh with nothing appended; Stored is emptied, its capacity kept.
    void Reset();

    std::vector<unsigned char> Stored;

private:
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace kalderex
