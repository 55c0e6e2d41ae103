// The Win32 host's bridge between the tool's UTF-8 host text and the wide
// strings of the Win32 calls. Only files of this folder include it.
#pragma once

#include <string>
#include <string_view>

#include "text/utf16.h"

namespace kalderex::host {

// A path or text for a W call (wchar_t is 16 bits on Windows).
inline std::wstring Wide(std::string_view text) {
    std::u16string wide = text::WideFromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

inline std::string Utf8(std::wstring_view wide) {
    return text::Utf8FromWide(std::u16string(wide.begin(), wide.end()));
}

}  // namespace kalderex::host
