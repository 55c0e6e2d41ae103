// Host text on Windows: the tool keeps every host string (paths, the
// parameters) in UTF-8 and the Win32 calls take UTF-16. The conversion is
// WTF-8, so a file name holding an unpaired surrogate, which Windows allows,
// survives the round trip unchanged.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::text {

// UTF-16 as UTF-8; an unpaired surrogate becomes its own three-byte form.
std::string Utf8FromWide(std::u16string_view wide);

// UTF-8 (and those three-byte forms) as UTF-16; a byte that starts no valid
// sequence becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view text);

}  // namespace kalderex::text
