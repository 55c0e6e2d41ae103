/*
 * Appended bytes land directly in the mapped room until HandOver moves filling to the side buffer;
 * Flush then copies that tail into place, succeeding only if the total equals size_.
 */
#include "extract/placed_sink.h"

#include <algorithm>
#include <cstring>

#include "host/error_codes.h"

namespace kalderex {

PlacedSink::PlacedSink(unsigned char* place, std::size_t size, unsigned char* side)
    : place_(place), size_(size), side_(side), start_(OutputBufferSize - size) {
    // Bytes + start_ is place: with a 1 MiB buffer and size 65536, start_ is 983040.
    Bytes = place + size - OutputBufferSize;
    Used = start_;
    Written = start_;
}

Status PlacedSink::HandOver() {
    // The sizes measured were wrong: the room is used up.
    if (handedOver_) return {ShortWrite, "WriteOutput", 0};
    handedOver_ = true;
    inPlace_ = Used - start_;
    // Capped by inPlace_, not Used, which also counts the start_ bytes before the room.
    const std::size_t keep = std::min(OutputHistorySize, inPlace_);
    std::memcpy(side_, Bytes + Used - keep, keep);
    Bytes = side_;
    Used = keep;
    Written = keep;
    return {};
}

Status PlacedSink::Flush() {
    if (!handedOver_) {
        if (Used - start_ != size_) return {ShortWrite, "WriteOutput", 0};
        Written = Used;
        return {};
    }
    const std::size_t tail = Used - Written;
    if (inPlace_ + tail != size_) return {ShortWrite, "WriteOutput", 0};
    std::memcpy(place_ + inPlace_, side_ + Written, tail);
    // Counting the tail lets a repeated Flush pass with nothing left to copy.
    inPlace_ += tail;
    Written = Used;
    return {};
}

}  // namespace kalderex
