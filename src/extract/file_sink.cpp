/*
 * Writes synchronously on the calling thread: when a flush or hand-over succeeds, its bytes have
 * already gone to the attached file. Attach has to come before the first append.
 */
#include "extract/file_sink.h"

#include <cstring>
#include <new>

namespace kalderex {

// Left uninitialised: a worker touches only the pages its files fill.
FileSink::FileSink() : buffer_(new (std::nothrow) Buffer) {
    if (buffer_) Bytes = buffer_->Bytes.data();
}

void FileSink::Attach(host::FileHandle file) {
    file_ = file;
    Used = 0;
    Written = 0;
}

Status FileSink::Flush() {
    const std::size_t from = Written;
    Written = Used;
    if (Used > from) {
        if (int code = host::WriteAll(file_, Bytes + from, Used - from))
            return {code, "WriteOutput", 0};
    }
    return {};
}

Status FileSink::HandOver() {
    FORWARD_IF_ERROR(Flush());
    const std::size_t keep = Used < OutputHistorySize ? Used : OutputHistorySize;
    // The ranges can overlap: with Used at 6000, bytes 1904 to 5999 move to 0.
    std::memmove(Bytes, Bytes + Used - keep, keep);
    Used = keep;
    Written = keep;
    return {};
}

}  // namespace kalderex
