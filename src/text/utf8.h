// UTF-8, the form of every host text the tool handles: the glyphs it writes
// to a terminal and to file names, the parameters it reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalderex::text {

// Appends the UTF-8 form of a code point (at most U+10FFFF). A surrogate
// gets the three-byte form that WTF-8 gives it.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one shortest-form sequence at text[i] into c; returns its length,
// or 0 when the bytes there are not one. The three-byte forms of surrogates
// count only with allowSurrogates (WTF-8, as Windows names need).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c,
                       bool allowSurrogates = false);

}  // namespace kalderex::text
