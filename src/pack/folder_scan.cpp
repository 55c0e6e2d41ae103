/*
 * Walks a folder recursively and sorts what it finds into directories, files to pack and items
 * left out with a reason. ScanFolder empties the result and starts at the empty relative path;
 * ScanDirectory calls itself for each subdirectory, so a parent is listed before what lies in it.
 * The first directory that cannot be listed ends the whole walk.
 */
#include "pack/folder_scan.h"

#include <algorithm>

#include "pack/failure.h"

namespace kalderex::pack {
namespace {

std::string Below(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

bool ScanDirectory(const host::Folder& folder, const std::string& relative, FolderScan& scan,
                   std::string& failure) {
    std::vector<host::FolderItem> items;
    if (int code = host::ListFolder(folder, relative, items)) {
        failure = HostFailure("cannot list the directory", Below(folder.Path, relative), code);
        return false;
    }
    // By name, so that every run lists the same folder the same way.
    std::sort(items.begin(), items.end(),
              [](const host::FolderItem& a, const host::FolderItem& b) { return a.Name < b.Name; });
    for (const host::FolderItem& item : items) {
        const std::string path = Below(relative, item.Name);
        // Tested before the kind is looked at, so a top-level directory or link of this name is
        // passed over too; deeper down, as in "sub/KALDEREX.LOG", the name is listed like others.
        if (relative.empty() && host::NameKey(item.Name) == host::NameKey(LogName)) continue;
        switch (item.Kind) {
            case host::ItemKind::Directory:
                scan.Directories.push_back(path);
                if (!ScanDirectory(folder, path, scan, failure)) return false;
                break;
            case host::ItemKind::File: scan.Files.push_back({path, false}); break;
            case host::ItemKind::Link: {
                host::FileHandle file = host::NoFile;
                // The open is only a test, so the handle is closed at once and the file is opened
                // anew when it is read.
                if (host::OpenInFolder(folder, path, true, file) == 0) {
                    (void)host::Close(file);
                    scan.Files.push_back({path, true});
                } else {
                    scan.Left.push_back(
                        {path, "link that does not lead to a file in the folder, left out"});
                }
                break;
            }
            case host::ItemKind::Other:
                scan.Left.push_back({path, "not a regular file, left out"});
                break;
        }
    }
    return true;
}

}  // namespace

bool ScanFolder(const host::Folder& folder, FolderScan& scan, std::string& failure) {
    scan = FolderScan{};
    return ScanDirectory(folder, "", scan, failure);
}

}  // namespace kalderex::pack
