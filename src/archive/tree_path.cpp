#include "archive/tree_path.h"

#include "host/host_path.h"

namespace kalderex {

bool StaysInsideTree(std::string_view path) {
    if (!path.empty() && (path.front() == '\\' || path.front() == '/')) return false;
    if (path.find(':') != std::string_view::npos) return false;
    // Levels are separated by either slash, since the host takes both; a
    // ".." is refused only as a whole level, so "..." and "..a" are names.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool HostPathInsideTree(std::string_view dosPath, std::string& hostPath) {
    // The host ends a name at a zero byte: test exactly what it will see.
    dosPath = dosPath.substr(0, dosPath.find('\0'));
    return StaysInsideTree(dosPath) && host::HostPathFromDos(dosPath, hostPath);
}

}  // namespace kalderex
