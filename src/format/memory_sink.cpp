/*
 * Collects output in memory, moving pending bytes from the buffer to Stored.
 */
#include <cstring>

#include "format/byte_sink.h"

namespace kalderex {

MemorySink::MemorySink() : buffer_(new unsigned char[OutputBufferSize]) { Bytes = buffer_.get(); }

Status MemorySink::HandOver() {
    Stored.insert(Stored.end(), Bytes + Written, Bytes + Used);
    const std::size_t keep = Used < OutputHistorySize ? Used : OutputHistorySize;
    // The kept tail can overlap its destination, hence memmove.
    std::memmove(Bytes, Bytes + Used - keep, keep);
    Used = keep;
    // The kept history is already in Stored; starting Written after it prevents a second append.
    Written = keep;
    return {};
}

Status MemorySink::Flush() {
    Stored.insert(Stored.end(), Bytes + Written, Bytes + Used);
    Written = Used;
    return {};
}

void MemorySink::Reset() {
    Stored.clear();
    Used = 0;
    Written = 0;
}

}  // namespace kalderex
