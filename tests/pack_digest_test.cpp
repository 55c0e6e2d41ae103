// The digest that the read-back check compares: the same for a content
// however it is cut into pieces, and different for any other content.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pack/digest.h"

namespace kalderex::pack {
namespace {

TEST(PackDigest, IsTheSameForEveryCutAndDiffersForOtherBytes) {
    std::mt19937 random(31);
    std::string content(1000, '\0');
    for (char& c : content) c = static_cast<char>(random());
    const Digest whole = DigestOf(content);
    for (int round = 0; round < 50; ++round) {
        Digest pieces;
        for (std::size_t at = 0; at < content.size();) {
            // Short pieces, then pieces long enough for four words at a time.
            const std::size_t longest = round < 25 ? 20 : 100;
            const std::size_t length =
                std::min<std::size_t>(random() % longest, content.size() - at);
            AddToDigest(pieces, std::string_view(content).substr(at, length));
            at += length;
        }
        EXPECT_EQ(pieces, whole);
    }
    // One byte changed, moved or added, anywhere, and a shorter content.
    for (std::size_t at : {0u, 7u, 8u, 500u, 999u}) {
        std::string changed = content;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_FALSE(DigestOf(changed) == whole);
        EXPECT_FALSE(DigestOf(content.substr(0, at) + '\0' + content.substr(at)) == whole);
    }
    EXPECT_FALSE(DigestOf(content.substr(0, 999)) == whole);
    EXPECT_FALSE(DigestOf(std::string(8, '\0')) == DigestOf(std::string(16, '\0')));
}

}  // namespace
}  // namespace kalderex::pack
