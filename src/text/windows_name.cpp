#include "text/windows_name.h"

#include "text/cp437.h"

namespace kalderex::text {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

}  // namespace

bool IsWindowsDeviceName(std::string_view level) {
    std::string_view base = level.substr(0, level.find('.'));
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (SameLetters(base, device)) return true;
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        std::string_view stem = base.substr(0, 3);
        return SameLetters(stem, "COM") || SameLetters(stem, "LPT");
    }
    return false;
}

namespace {

// Win32 strips a trailing dot or space from a name, and the others are
// wildcards, redirections or not allowed at all: a file made from such a
// level would not carry the name the archive gives it.
bool CanHold(std::string_view level) {
    if (level.back() == '.' || level.back() == ' ') return false;
    for (char c : level) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) return false;
    }
    return !IsWindowsDeviceName(level);
}

}  // namespace

bool WindowsNameFromDos(std::string_view dosText, std::string& name) {
    std::string mapped;
    mapped.reserve(dosText.size());
    std::size_t start = 0;
    // A path that ends in a separator or in "." names its directory: the
    // mapped name keeps a trailing separator for that.
    bool endsInDirectory = false;
    while (start <= dosText.size()) {
        std::size_t end = dosText.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = dosText.size();
        std::string_view level = dosText.substr(start, end - start);
        start = end + 1;
        endsInDirectory = level.empty() || level == ".";
        if (endsInDirectory) continue;
        if (!CanHold(level)) return false;
        if (!mapped.empty()) mapped += '/';
        for (char c : level) {
            auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                AppendGlyphUtf8(mapped, byte);
            } else {
                mapped += c;
            }
        }
    }
    if (endsInDirectory && !mapped.empty()) mapped += '/';
    name = std::move(mapped);
    return true;
}

}  // namespace kalderex::text
