// Fuzz target: the chunk stream encoder on any data, decoded again by the
// step-by-step reference decoder of the test support. The input is a
// 2-byte scene, then the data:
//
//   byte 0   the number of threads, 1 to 4 (its low two bits, plus one)
//   byte 1   how many times the data is laid end to end (1 to 256), so
//            that a short input reaches the chunk and segment limits
//
// Every stream must decode to exactly the data, be the same bytes as on
// one thread, and hold only chunks that the format allows: a compressed
// chunk smaller than what it decodes to, a raw one where coding would not
// be.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/encode.h"
#include "fuzz_check.h"
#include "support/chunk_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    const unsigned threads = (bytes[0] & 3u) + 1;
    const std::size_t copies = std::size_t{bytes[1]} + 1;
    std::vector<unsigned char> data;
    for (std::size_t i = 0; i < copies; ++i) data.insert(data.end(), bytes + 2, bytes + size);

    const std::vector<unsigned char> stream = kalderex::format::EncodeChunkStream(data, threads);
    if (threads != 1) FUZZ_CHECK(kalderex::format::EncodeChunkStream(data, 1) == stream);

    const std::string text(stream.begin(), stream.end());
    const kalderex::test::Decoded decoded =
        kalderex::test::ReferenceDecode(text, static_cast<std::int32_t>(text.size()));
    FUZZ_CHECK(!decoded.EndedShort);
    FUZZ_CHECK(decoded.BytesRead == static_cast<std::int64_t>(text.size()));
    FUZZ_CHECK(decoded.Output == std::string(data.begin(), data.end()));

    for (std::size_t at = 0; at < text.size();) {
        FUZZ_CHECK(text.size() - at >= 2);
        const unsigned header = unsigned{static_cast<unsigned char>(text[at])} << 8 |
                                static_cast<unsigned char>(text[at + 1]);
        const std::size_t payload = header & 0x7FFF;
        const std::string chunk = text.substr(at, 2 + payload);
        const std::size_t produced =
            kalderex::test::ReferenceDecode(chunk, static_cast<std::int32_t>(chunk.size()))
                .Output.size();
        FUZZ_CHECK(produced > 0);
        if (header & 0x8000) {
            FUZZ_CHECK(produced == payload);
        } else {
            FUZZ_CHECK(payload < produced);
        }
        at += chunk.size();
    }
    return 0;
}
