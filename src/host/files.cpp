// The file operations that every host builds from its own.
#include "host/files.h"

#include <string_view>

#include "host/path_levels.h"

namespace kalderex::host {

// Sets file only on success, so after a failure the caller holds no handle to close.
int CreateOrTruncate(const std::string& path, FileHandle& file) {
    FileHandle opened = NoFile;
    bool created = false;
    if (int code = OpenForWriting(path, opened, created)) return code;
    // A file just created is already empty, so only one that existed is cut to length 0.
    if (int code = created ? 0 : TruncateToEmpty(opened)) {
        (void)Close(opened);
        return code;
    }
    file = opened;
    return 0;
}

// "a//./b/" gives "a" and "b", while ".." stays a level of its own.
std::vector<std::string> PathLevels(const std::string& path) {
    std::vector<std::string> levels;
    std::string_view rest = path;
    while (!rest.empty()) {
        std::size_t end = rest.find('/');
        std::string_view level = rest.substr(0, end);
        if (!level.empty() && level != ".") levels.emplace_back(level);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return levels;
}

// Without a '/', rfind gives npos and adding 1 wraps to 0, so the whole path is judged.
bool NamesItsDirectory(const std::string& path) {
    const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
    return last.empty() || last == ".";
}

}  // namespace kalderex::host
