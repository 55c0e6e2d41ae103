/*
 * Builds a '/'-separated UTF-8 path from DOS text, one byte at a time.
 */
#include "host/host_path.h"

#include "host/cp437.h"

namespace kalderex::host {

std::string HostPathFromDos(std::string_view dosText) {
    std::string path;
    path.reserve(dosText.size());
    for (char c : dosText) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the glyph branch.
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            path += '/';
        } else if (byte >= 0x80) {
            AppendGlyphUtf8(path, byte);
        } else {
            path += c;
        }
    }
    return path;
}

}  // namespace kalderex::host
