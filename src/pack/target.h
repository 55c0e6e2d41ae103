// The folder a run reads and the checks that keep NEW.ARC from destroying
// the run's own sources: the original stays the modder's backup.
#pragma once

#include <string>

#include "host/files.h"
#include "host/folder.h"
#include "pack/command_line.h"
#include "pack/folder_scan.h"

namespace kalderex::pack {

// The folder, open for the run, closed when the guard goes.
class OpenFolderGuard {
public:
    OpenFolderGuard() = default;
    ~OpenFolderGuard() { host::CloseFolder(folder_); }
    OpenFolderGuard(const OpenFolderGuard&) = delete;
    OpenFolderGuard& operator=(const OpenFolderGuard&) = delete;
    bool Open(const std::string& path, std::string& failure);
    const host::Folder& Get() const { return folder_; }

private:
    host::Folder folder_;
};

// False (with the reason) when NEW.ARC would lie inside the folder: its
// directory is the folder or below it, judged by the directories' identity.
bool TargetOutsideFolder(const host::Folder& folder, const std::string& target,
                         std::string& failure);

// The run's folder: opened, NEW.ARC refused when it would lie inside it,
// then listed. False with the reason.
bool OpenAndScanFolder(const PackCommand& command, OpenFolderGuard& folder, FolderScan& scan,
                       std::string& failure);

// False (with the reason) when NEW.ARC is the open original by identity,
// through any link or name.
bool TargetIsNotOriginal(host::FileHandle original, const std::string& target,
                         std::string& failure);

}  // namespace kalderex::pack
