/*
 * Opens the folder a run packs and refuses a target that would collide with the run's sources,
 * comparing host identities rather than path text.
 */
#include "pack/target.h"

#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {

bool OpenFolderGuard::Open(const std::string& path, std::string& failure) {
    if (int code = host::OpenFolder(path, folder_)) {
        failure = HostFailure("cannot open the folder", ShownHostText(path), code);
        return false;
    }
    return true;
}

bool TargetOutsideFolder(const host::Folder& folder, const std::string& target,
                         std::string& failure) {
    if (!host::DirectoryIsInside(folder, target)) return true;
    failure = "the new archive would lie inside the folder it packs: " + ShownHostText(target);
    return false;
}

bool OpenAndScanFolder(const PackCommand& command, OpenFolderGuard& folder, FolderScan& scan,
                       std::string& failure) {
    // The order matters: Get() needs the folder opened first, and a refused target ends the run
    // before the folder is scanned.
    return folder.Open(command.Folder, failure) &&
           TargetOutsideFolder(folder.Get(), command.Target, failure) &&
           ScanFolder(folder.Get(), scan, failure);
}

bool TargetIsNotOriginal(host::FileHandle original, const std::string& target,
                         std::string& failure) {
    host::FileIdentity source;
    host::FileIdentity existing;
    // Without the original's identity nothing can be compared, so this failure refuses the target.
    if (int code = host::Identify(original, source)) {
        failure = HostFailure("cannot identify the original archive", "", code);
        return false;
    }
    // When IdentifyPath returns false the target passes, and the || keeps existing from being
    // compared.
    if (!host::IdentifyPath(target, existing) || !(existing == source)) return true;
    failure = "the new archive is the original archive: " + ShownHostText(target);
    return false;
}

}  // namespace kalderex::pack
