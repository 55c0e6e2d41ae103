// UTF-8 text stored as code page 437: the exact mapping, a byte-order mark
// dropped at the start only, every fault at its line and column, and the
// same bytes however the text is cut into pieces.
#include "text/cp437_text.h"

#include <gtest/gtest.h>

#include <random>

#include "text/utf8_scan.h"

namespace kalderex::text {
namespace {

// One row of the table. Result is read by Converts: the code page 437 bytes when it is true, the
// text of DescribeFault when it is false. Utf8 and Result are std::string so that a row can carry
// a NUL byte.
struct TextCase {
    const char* What;
    std::string Utf8;
    bool Converts;
    std::string Result;  // the bytes, or the fault described
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by What, not by a
// dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.What; }

// The text converted in pieces of the given length: the bytes, or the
// fault described.
std::string Converted(const std::string& text, std::size_t piece, bool& converted) {
    // One converter serves all pieces, since a character cut between two pieces can only be put
    // together from what it keeps.
    Cp437Text converter;
    std::string out;
    converted = true;
    // Stops at the first piece that fails, so the fault described is the first one. substr
    // shortens the last piece to what is left.
    for (std::size_t at = 0; at < text.size() && converted; at += piece)
        converted = converter.Convert(std::string_view(text).substr(at, piece), out);
    // Only Finish can tell that the text is over: after "AB\xE2\x82" another byte could still
    // complete the character. It is skipped after a failure, which already has its fault.
    if (converted) converted = converter.Finish();
    // On a failure the bytes converted before the fault are dropped, and only the description is
    // compared.
    return converted ? out : DescribeFault(converter.Fault());
}

class Conversion : public testing::TestWithParam<TextCase> {};

TEST_P(Conversion, IsExactAndTheSameInAnyPieces) {
    const TextCase& c = GetParam();
    // Pieces of 1 cut every multi-byte character at each of its bytes; 1000 is longer than any
    // row, so the text goes in whole. Pieces of 2 turn E2 95 90 C2 A0 into E2 95, 90 C2 and A0,
    // where the middle piece ends one character and begins the next.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
        bool converted = false;
        EXPECT_EQ(Converted(c.Utf8, piece, converted), c.Result) << "pieces of " << piece;
        EXPECT_EQ(converted, c.Converts) << "pieces of " << piece;
    }
}

// The first row gives its length, 9, because a plain literal would end at its NUL. "\xC3" and "A"
// are separate literals since the escape would otherwise take the A as a hex digit. Columns start
// at 1 and count characters, not bytes: in the last row two letters of two bytes each put the
// fault at column 3, though it is at byte offset 4.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    testing::Values(
        TextCase{"ASCII and its controls stay", std::string("A\tB\r\n\x01\x7F\0Z", 9), true,
                 std::string("A\tB\r\n\x01\x7F\0Z", 9)},
        TextCase{"letters of code page 437", "Caf\xC3\xA9 \xC3\x84rger \xC3\x9F", true,
                 "Caf\x82 \x8Erger \xE1"},
        TextCase{"the glyphs of control bytes and of 0x7F", "\xE2\x98\xBA\xE2\x8C\x82", true,
                 "\x01\x7F"},
        TextCase{"box drawing and U+00A0", "\xE2\x95\x90\xC2\xA0", true, "\xCD\xFF"},
        TextCase{"a byte-order mark at the start is dropped", "\xEF\xBB\xBFOK", true, "OK"},
        TextCase{"a byte-order mark later is a fault", "A\xEF\xBB\xBF", false,
                 "line 1, column 2: '\xEF\xBB\xBF' (U+FEFF) has no code page 437 form"},
        TextCase{"a character code page 437 lacks", "one\ntwo\nfive \xE2\x82\xAC!", false,
                 "line 3, column 6: '\xE2\x82\xAC' (U+20AC) has no code page 437 form"},
        TextCase{"a C1 control, by its code point", "\xC2\x85", false,
                 "line 1, column 1: (U+0085) has no code page 437 form"},
        TextCase{"a character beyond the first plane", "\xF0\x9F\x98\x80", false,
                 "line 1, column 1: '\xF0\x9F\x98\x80' (U+01F600) has no code page 437 form"},
        TextCase{"code page 437 bytes are not UTF-8", "Caf\x82", false,
                 "line 1, column 4: byte 0x82 is not UTF-8"},
        TextCase{"a sequence cut short by another",
                 "\xC3"
                 "A",
                 false, "line 1, column 1: byte 0xC3 is not UTF-8"},
        TextCase{"a sequence cut short by the end", "AB\xE2\x82", false,
                 "line 1, column 3: byte 0xE2 is not UTF-8"},
        TextCase{"an overlong form", "\xC0\xAF", false, "line 1, column 1: byte 0xC0 is not UTF-8"},
        TextCase{"a surrogate", "\xED\xA0\x80", false, "line 1, column 1: byte 0xED is not UTF-8"},
        TextCase{"columns count characters", "\xC3\xA9\xC3\xA9\xE2\x82\xAC", false,
                 "line 1, column 3: '\xE2\x82\xAC' (U+20AC) has no code page 437 form"}));

// The scan of pieces joined in order says what the scan of the whole says,
// wherever the cuts fall.
TEST(Utf8Scan, PiecesJoinedTellWhatTheWholeTells) {
    // The checks at the end of the test pick these texts by index, so a new one belongs at the end
    // or the indexes must follow.
    const std::vector<std::string> texts = {"plain ASCII",
                                            "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
                                            "\xE2\x82\xAC",
                                            "Caf\x82",
                                            "\xC3",
                                            "\x80\x80",
                                            "A\xE2\x82",
                                            "\xF0\x9F\x98\x80\x80",
                                            "\xE2\x82\xAC\xE2\x82\xAC\xE2",
                                            "\xED\xA0\x80",
                                            ""};
    std::mt19937 random(437);
    for (const std::string& text : texts) {
        const Utf8Scan whole = ScanUtf8(text);
        for (int round = 0; round < 200; ++round) {
            // A default scan stands for no text yet; for the empty text the loop never runs and it
            // is compared as it is.
            Utf8Scan joined;
            for (std::size_t at = 0; at < text.size();) {
                // 1 to 4 bytes, so a four-byte character is sometimes whole and sometimes cut. A
                // length past the end is clipped by substr, and the loop then ends.
                const std::size_t length = 1 + random() % 4;
                joined = JoinUtf8(joined, ScanUtf8(std::string_view(text).substr(at, length)));
                at += length;
            }
            ASSERT_EQ(IsUtf8BeyondAscii(joined), IsUtf8BeyondAscii(whole)) << text;
        }
    }
    // Fixed answers, as the comparison above would also pass if whole and joined scans were wrong
    // alike.
    EXPECT_TRUE(IsUtf8BeyondAscii(ScanUtf8(texts[1])));
    EXPECT_TRUE(IsUtf8BeyondAscii(ScanUtf8(texts[2])));
    // Texts 0 and 10 are valid but hold nothing beyond ASCII; the others are malformed.
    for (const std::size_t i : {0u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_FALSE(IsUtf8BeyondAscii(ScanUtf8(texts[i]))) << texts[i];
}

}  // namespace
}  // namespace kalderex::text
