#include "pack/entry_key.h"

#include "archive/tree_path.h"
#include "host/folder.h"
#include "pack/folder_scan.h"
#include "text/path_levels.h"

namespace kalderex::pack {

bool EntryKey(const Name& path, std::string& key) {
    std::string hostPath;
    if (!HostPathInsideTree(path.View(), hostPath) || text::NamesItsDirectory(hostPath))
        return false;
    const std::vector<std::string> levels = text::PathLevels(hostPath);
    // kalderex refuses to write over the log it is writing, and cannot
    // write below it: the log is a file.
    if (!levels.empty() && host::NameKey(levels.front()) == host::NameKey(LogName)) return false;
    std::string joined;
    for (const std::string& level : levels) {
        if (!joined.empty()) joined += '/';
        joined += level;
    }
    key = host::NameKey(joined);
    return true;
}

std::string FileKey(const std::string& relative) { return host::NameKey(relative); }

}  // namespace kalderex::pack
