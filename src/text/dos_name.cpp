/*
 * Turns a UTF-8 name into DOS bytes one character at a time, joining a base character with a
 * directly following mark when the two compose, and stops at the first character without a byte.
 */
#include "text/dos_name.h"

#include "text/compose.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace kalderex::text {

bool DosFromHostName(std::string_view name, std::string& dos, std::size_t& badAt) {
    dos.clear();
    for (std::size_t i = 0; i < name.size();) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(name, i, c);
        if (length == 0) {
            badAt = i;
            return false;
        }
        c = ComposedSingleton(c);
        char32_t mark = 0;
        // A mark that fails to decode or compose is not consumed: the next round judges it, so
        // badAt points there.
        if (std::size_t markLength =
                i + length < name.size() ? DecodeUtf8(name, i + length, mark) : 0) {
            if (char32_t composed = ComposedPair(c, ComposedSingleton(mark))) {
                c = composed;
                length += markLength;
            }
        }
        // ByteOfGlyph can also yield control bytes and 0x7F, hence the lower bound.
        unsigned char byte = 0;
        if (c >= 0x20 && c <= 0x7E) {
            byte = static_cast<unsigned char>(c);
        } else if (!ByteOfGlyph(c, byte) || byte < 0x80) {
            badAt = i;
            return false;
        }
        dos += static_cast<char>(byte);
        i += length;
    }
    return true;
}

}  // namespace kalderex::text
