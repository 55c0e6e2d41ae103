#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "format/encode.h"
#include "support/chunk_coder.h"

namespace kalderex {
namespace {

std::string Decoded(const std::vector<unsigned char>& stream) {
    std::string bytes(stream.begin(), stream.end());
    test::Decoded result = test::ReferenceDecode(bytes, static_cast<std::int32_t>(bytes.size()));
    EXPECT_FALSE(result.EndedShort);
    return result.Output;
}

TEST(EncodeChunkStream, DecodesBackExactly) {
    std::mt19937 random(7);
    std::vector<unsigned char> data(3 * format::EncodeSegmentSize / 2);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random() % 4 + 'a');
    std::vector<unsigned char> stream = format::EncodeChunkStream(data, 1);
    EXPECT_EQ(Decoded(stream), std::string(data.begin(), data.end()));
    EXPECT_EQ(format::EncodeChunkStream(data, 8), stream);
    EXPECT_TRUE(format::EncodeChunkStream({}, 4).empty());
}

}  // namespace
}  // namespace kalderex
