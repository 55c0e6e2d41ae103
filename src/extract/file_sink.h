// A byte sink that writes straight into an open file from the thread that
// fills it: what a worker fills an entry's file ahead of its turn with. One
// page-aligned buffer of OutputBufferSize bytes; a hand-over writes what it
// holds and keeps the history at its front.
#pragma once

#include <array>
#include <memory>

#include "extract/output_file.h"
#include "format/byte_sink.h"
#include "host/files.h"

namespace kalderex {

class FileSink final : public ByteSink {
public:
    FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    ~FileSink() = default;

    // False when its buffer could not be had: nothing may be appended.
    bool Usable() const { return Bytes != nullptr; }
    // Starts a new file with nothing appended.
    void Attach(host::FileHandle file);
    Status HandOver() override;
    Status Flush() override;

private:
    struct alignas(OutputAlignment) Buffer {
        std::array<unsigned char, OutputBufferSize> Bytes;
    };
    std::unique_ptr<Buffer> buffer_;
    host::FileHandle file_ = host::NoFile;
};

}  // namespace kalderex
