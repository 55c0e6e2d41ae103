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
    std::string joined;
    for (const std::string& level : text::PathLevels(hostPath)) {
        if (!joined.empty()) joined += '/';
        joined += level;
    }
    key = host::NameKey(joined);
    // kalderex refuses to write over the log it is writing.
    return key != host::NameKey(LogName);
}

std::string FileKey(const std::string& relative) { return host::NameKey(relative); }

}  // namespace kalderex::pack
