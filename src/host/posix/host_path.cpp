// The POSIX name of a DOS path: backslash becomes '/', the bytes 0x80 to
// 0xFF become the UTF-8 form of their code page 437 glyph, every other byte
// stays; no case change. Every name can be held.
#include "host/host_path.h"

#include "text/cp437.h"

namespace kalderex::host {

bool HostPathFromDos(std::string_view dosText, std::string& hostPath) {
    hostPath.clear();
    hostPath.reserve(dosText.size());
    for (char c : dosText) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            hostPath += '/';
        } else if (byte >= 0x80) {
            text::AppendGlyphUtf8(hostPath, byte);
        } else {
            hostPath += c;
        }
    }
    return true;
}

}  // namespace kalderex::host
