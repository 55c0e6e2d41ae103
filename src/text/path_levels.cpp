/*
 * Cuts relative paths at their slashes without touching the file system.
 */
#include "text/path_levels.h"

#include <string_view>

namespace kalderex::text {

std::vector<std::string> PathLevels(const std::string& path) {
    std::vector<std::string> levels;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t end = rest.find('/');
        std::string_view level = rest.substr(0, end);
        if (!level.empty() && level != ".") levels.emplace_back(level);
        // Without a slash left, end is npos, and end + 1 would wrap to 0 and loop forever.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return levels;
}

bool NamesItsDirectory(const std::string& path) {
    // With no slash, npos + 1 wraps to 0: the whole path is the last level.
    const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
    return last.empty() || last == ".";
}

}  // namespace kalderex::text
