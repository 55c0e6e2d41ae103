// Fuzz target: the chunk stream encoder on any data, decoded again by the
// step-by-step reference decoder of the test support and by the format
// library's decoder. The input is a 2-byte scene, then the data:
//
//   byte 0   the number of threads, 1 to 4 (its low two bits, plus one);
//            bit 2: the data may grow past one segment, else past one raw
//            chunk at most (quicker, so most inputs are)
//   byte 1   how many times the data is laid end to end (1 to 256, within
//            that size), so that a short input reaches the chunk and
//            segment limits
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

#include "format/byte_sink.h"
#include "format/decode.h"
#include "format/encode.h"
#include "fuzz_check.h"
#include "support/chunk_coder.h"
#include "support/memory_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    const unsigned threads = (bytes[0] & 3u) + 1;
    const std::size_t most = (bytes[0] & 4u) != 0 ? kalderex::EncodeSegmentSize + 65536 : 40000;
    const std::size_t copies =
        std::min(std::size_t{bytes[1]} + 1, most / std::max<std::size_t>(size - 2, 1) + 1);
    std::vector<unsigned char> data;
    for (std::size_t i = 0; i < copies; ++i) data.insert(data.end(), bytes + 2, bytes + size);

    const std::vector<unsigned char> stream = kalderex::EncodeChunkStream(data, threads);
    if (threads != 1) FUZZ_CHECK(kalderex::EncodeChunkStream(data, 1) == stream);

    // The reference decoder chunk by chunk (each starts its own ring, so
    // their outputs joined are the stream's), with each chunk's kind held
    // to what it holds.
    const std::string text(stream.begin(), stream.end());
    std::string output;
    for (std::size_t at = 0; at < text.size();) {
        FUZZ_CHECK(text.size() - at >= 2);
        const unsigned header = unsigned{static_cast<unsigned char>(text[at])} << 8 |
                                static_cast<unsigned char>(text[at + 1]);
        const std::size_t payload = header & 0x7FFF;
        FUZZ_CHECK(text.size() - at >= 2 + payload);
        const std::string chunk = text.substr(at, 2 + payload);
        const kalderex::test::Decoded decoded =
            kalderex::test::ReferenceDecode(chunk, static_cast<std::int32_t>(chunk.size()));
        FUZZ_CHECK(!decoded.EndedShort);
        FUZZ_CHECK(!decoded.Output.empty());
        if (header & 0x8000) {
            FUZZ_CHECK(decoded.Output.size() == payload);
        } else {
            FUZZ_CHECK(payload < decoded.Output.size());
        }
        output += decoded.Output;
        at += chunk.size();
    }
    FUZZ_CHECK(output == std::string(data.begin(), data.end()));

    kalderex::test::MemoryArchive archive(text);
    kalderex::MemorySink sink;
    std::int64_t bytesRead = 0;
    FUZZ_CHECK(!kalderex::DecodeCompressed(*archive.Reader, sink,
                                           static_cast<std::int32_t>(text.size()), bytesRead)
                    .Failed());
    FUZZ_CHECK(bytesRead == static_cast<std::int64_t>(text.size()));
    FUZZ_CHECK(sink.Stored == data);
    return 0;
}
