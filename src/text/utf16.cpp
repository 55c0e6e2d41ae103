/*
 * Converts between UTF-16 and UTF-8 one code point at a time, joining and splitting surrogate
 * pairs; a lone surrogate passes through both ways as a code point of its own.
 */
#include "text/utf16.h"

#include "text/utf8.h"

namespace kalderex::text {
namespace {

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string Utf8FromWide(std::u16string_view wide) {
    std::string text;
    text.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(text, c);
    }
    return text;
}

std::u16string WideFromUtf8(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(text, i, c, true);
        if (length == 0) {
            wide += u'\uFFFD';
            // Decoding resumes one byte on, so a cut-off E2 82 gives two U+FFFD.
            ++i;
            continue;
        }
        i += length;
        if (c < 0x10000) {
            wide += static_cast<char16_t>(c);
        } else {
            // U+1F600 leaves 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200 give
            // DE00.
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return wide;
}

}  // namespace kalderex::text
