#include "pack/dos_path.h"

#include "archive/tree_path.h"
#include "pack/listing.h"
#include "text/dos_name.h"
#include "text/path_levels.h"

namespace kalderex::pack {

bool DosPathOf(const std::string& relative, std::string& dos, std::string& failure) {
    dos.clear();
    const std::string shown = ShownHostText(relative);
    for (const std::string& level : text::PathLevels(relative)) {
        std::string bytes;
        std::size_t badAt = 0;
        if (!text::DosFromHostName(level, bytes, badAt)) {
            failure = "name with a character that code page 437 cannot hold: " + shown;
            return false;
        }
        // Inside a level these would be a separator or a drive to kalderex.
        if (bytes.find_first_of("\\:") != std::string::npos) {
            failure = "name with a backslash or a colon: " + shown;
            return false;
        }
        if (!dos.empty()) dos += '\\';
        dos += bytes;
    }
    // What kalderex itself refuses, tested by its own code.
    std::string hostPath;
    if (!HostPathInsideTree(dos, hostPath)) {
        failure = "name that kalderex would refuse: " + shown;
        return false;
    }
    return true;
}

}  // namespace kalderex::pack
