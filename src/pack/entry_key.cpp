#include "pack/entry_key.h"

#include "archive/tree_path.h"
#include "host/folder.h"
#include "pack/folder_scan.h"
#include "text/path_levels.h"

namespace kalderex::pack {
namespace {

std::string Joined(const std::vector<std::string>& levels) {
    std::string joined;
    for (const std::string& level : levels) {
        if (!joined.empty()) joined += '/';
        joined += level;
    }
    return joined;
}

}  // namespace

bool EntryHostPath(const Name& path, std::string& relative) {
    std::string hostPath;
    if (!HostPathInsideTree(path.View(), hostPath) || text::NamesItsDirectory(hostPath))
        return false;
    const std::vector<std::string> levels = text::PathLevels(hostPath);
    // kalderex refuses to write over the log it is writing, and cannot
    // write below it: the log is a file.
    if (!levels.empty() && host::NameKey(levels.front()) == host::NameKey(LogName)) return false;
    relative = Joined(levels);
    return true;
}

bool EntryKey(const Name& path, std::string& key) {
    std::string relative;
    if (!EntryHostPath(path, relative)) return false;
    key = host::NameKey(relative);
    return true;
}

bool DirectoryKey(std::string_view name, std::string& key) {
    std::string hostPath;
    if (!HostPathInsideTree(name, hostPath)) return false;
    const std::vector<std::string> levels = text::PathLevels(hostPath);
    // The log is a file by the time the directories are made.
    if (!levels.empty() && host::NameKey(levels.front()) == host::NameKey(LogName)) return false;
    key = host::NameKey(Joined(levels));
    return true;
}

std::string FileKey(const std::string& relative) { return host::NameKey(relative); }

}  // namespace kalderex::pack
