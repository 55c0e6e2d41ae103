#include "pack/folder_scan.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

// kalderex makes its log at that name, and cannot write a file there or
// below it.
constexpr const char* InTheLogsPlace = "where kalderex writes its log, left out";
constexpr const char* LinkLeftOut = "link that does not lead to a file in the folder, left out";

std::string Below(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

struct Walk {
    const host::Folder& Folder;
    const ScanRules& Rules;
    FolderScan& Scan;
    std::vector<host::FileIdentity> FileIdentities;  // of Scan.Files, in step
    std::vector<std::string> Links;                  // judged once every file is known
    // The regular files the patterns left out, which a link may still lead
    // to: their identities, paths and sizes.
    std::vector<host::FolderItem> ExcludedFiles;
};

bool IsKept(const ScanRules& rules, const std::string& path) {
    return std::binary_search(rules.Kept.begin(), rules.Kept.end(), host::NameKey(path));
}

bool HoldsKept(const ScanRules& rules, const std::string& path) {
    const std::string below = host::NameKey(path) + "/";
    const auto at = std::lower_bound(rules.Kept.begin(), rules.Kept.end(), below);
    return at != rules.Kept.end() && at->starts_with(below);
}

// Whether the patterns leave the item out; inDefaults: it lies in a folder
// the defaults match, entered only for what is kept in it.
bool Excluded(Walk& walk, const std::string& path, bool directory, bool& inDefaults) {
    const ScanRules& rules = walk.Rules;
    if (rules.Excludes.MatchesItself(path)) {
        ++walk.Scan.Excluded;
        return true;
    }
    if (!inDefaults && !rules.Defaults.MatchesItself(path)) return false;
    if (directory ? HoldsKept(rules, path) : IsKept(rules, path)) {
        inDefaults = true;
        return false;
    }
    ++walk.Scan.Excluded;
    ++walk.Scan.ExcludedByDefault;
    return true;
}

bool ScanDirectory(Walk& walk, const std::string& relative, bool inTheLogsPlace, bool inDefaults,
                   std::string& failure) {
    FolderScan& scan = walk.Scan;
    std::vector<host::FolderItem> items;
    host::FileIdentity identity;
    if (int code = host::ListFolder(walk.Folder, relative, items, identity)) {
        failure = HostFailure(
            "cannot list the directory",
            ShownHostText(host::ShownSeparators(Below(walk.Folder.Path, relative))), code);
        return false;
    }
    scan.Met.push_back(identity);
    // An empty directory there is left out as itself.
    if (inTheLogsPlace && items.empty()) scan.Left.push_back({relative, InTheLogsPlace});
    // By name, so that every run lists the same folder the same way.
    std::sort(items.begin(), items.end(),
              [](const host::FolderItem& a, const host::FolderItem& b) { return a.Name < b.Name; });
    for (const host::FolderItem& item : items) {
        const std::string path = Below(relative, item.Name);
        const bool atTheLog =
            relative.empty() && host::NameKey(item.Name) == host::NameKey(LogName);
        // The log itself, which kalderex wrote: passed over.
        if (atTheLog && item.Kind == host::ItemKind::File) continue;
        bool defaults = inDefaults;
        if (Excluded(walk, path, item.Kind == host::ItemKind::Directory, defaults)) {
            if (item.Kind == host::ItemKind::File)
                walk.ExcludedFiles.push_back({path, item.Kind, item.Identity, item.Size});
            continue;
        }
        const bool logs = inTheLogsPlace || atTheLog;
        if (logs && item.Kind != host::ItemKind::Directory) {
            scan.Left.push_back({path, InTheLogsPlace});
            continue;
        }
        switch (item.Kind) {
            case host::ItemKind::Directory:
                if (!logs) scan.Directories.push_back(path);
                if (!ScanDirectory(walk, path, logs, defaults, failure)) return false;
                break;
            case host::ItemKind::File:
                scan.Files.push_back({path, false, "", item.Size, nullptr});
                walk.FileIdentities.push_back(item.Identity);
                break;
            case host::ItemKind::Link: walk.Links.push_back(path); break;
            case host::ItemKind::Other:
                scan.Left.push_back({path, "not a regular file, left out"});
                break;
        }
    }
    return true;
}

// A link is a file of the folder when it leads to a regular file inside it:
// followed beneath the folder, or, where it leaves the folder on its way
// (an absolute path, "../FOLDER/"), when the file it ends at is one of the
// files the walk met (those the patterns left out too), which is then read
// by its own path.
void JudgeLinks(Walk& walk) {
    FolderScan& scan = walk.Scan;
    // By identity: the path and size of each file met.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<std::string, std::uint64_t>>
        byIdentity;
    bool indexed = false;
    for (const std::string& path : walk.Links) {
        host::FileHandle file = host::NoFile;
        if (host::OpenInFolder(walk.Folder, path, true, file) == 0) {
            (void)host::Close(file);
            scan.Files.push_back({path, true, "", 0, nullptr});
            continue;
        }
        host::FileIdentity identity;
        if (!host::LinkedFile(walk.Folder, path, identity)) {
            scan.Left.push_back({path, LinkLeftOut});
            continue;
        }
        if (!indexed) {
            for (std::size_t i = 0; i < walk.FileIdentities.size(); ++i)
                byIdentity.emplace(
                    std::pair(walk.FileIdentities[i].Device, walk.FileIdentities[i].Node),
                    std::pair(scan.Files[i].Relative, scan.Files[i].Size));
            for (const host::FolderItem& excluded : walk.ExcludedFiles)
                byIdentity.emplace(std::pair(excluded.Identity.Device, excluded.Identity.Node),
                                   std::pair(excluded.Name, excluded.Size));
            indexed = true;
        }
        const auto found = byIdentity.find({identity.Device, identity.Node});
        if (found == byIdentity.end()) {
            scan.Left.push_back({path, LinkLeftOut});
        } else {
            scan.Files.push_back({path, false, found->second.first, found->second.second, nullptr});
        }
    }
}

}  // namespace

bool ScanFolder(const host::Folder& folder, const ScanRules& rules, FolderScan& scan,
                std::string& failure) {
    scan = FolderScan{};
    Walk walk{folder, rules, scan, {}, {}, {}};
    if (!ScanDirectory(walk, "", false, false, failure)) return false;
    JudgeLinks(walk);
    std::sort(scan.Left.begin(), scan.Left.end(),
              [](const LeftOut& a, const LeftOut& b) { return a.Relative < b.Relative; });
    return true;
}

}  // namespace kalderex::pack
