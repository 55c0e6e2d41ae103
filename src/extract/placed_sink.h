// A sink that puts one part of a decoded entry straight at its place in the
// entry's mapped file: the part's size is known (MeasureChunks), so its
// room is exactly [Place, Place + Size), beside the rooms of parts that other
// workers decode at the same time.
//
// The chunk decoder and the block copy fill a sink's buffer up to
// OutputBufferSize and may write up to 32 bytes past what they settle on
// while there is room for a whole group; they ask for a hand-over where
// there is not. So the buffer is placed to end where the part's room ends:
// every write before the hand-over falls inside the room. At the hand-over
// the last bytes go on in a buffer of the worker's own, which starts with
// the history the decoder may still refer to (never more than the part's
// own bytes), and Flush copies them to their place. A part that decodes to
// more or fewer bytes than its size, and a second hand-over, fail: nothing
// is ever written outside the room.
#pragma once

#include <cstddef>

#include "format/byte_sink.h"
#include "format/status.h"

namespace kalderex {

class PlacedSink final : public ByteSink {
public:
    // place: the part's room of size bytes, with at least
    // OutputBufferSize - size bytes of the same mapping before it (the
    // buffer starts there; nothing before place is read or written).
    // side: a buffer of OutputBufferSize bytes.
    PlacedSink(unsigned char* place, std::size_t size, unsigned char* side);

    Status HandOver() override;
    Status Flush() override;

private:
    unsigned char* place_;
    std::size_t size_;
    unsigned char* side_;
    std::size_t start_;        // where the part's first byte is in the buffer placed
    std::size_t inPlace_ = 0;  // the part's bytes written in place before the hand-over
    bool handedOver_ = false;
};

}  // namespace kalderex
