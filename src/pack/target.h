// The folder a run reads and the checks that keep NEW.ARC from destroying
// the run's own sources: the original stays the modder's backup.
#pragma once

#include <string>

#include "host/files.h"
#include "host/folder.h"
#include "host/new_file.h"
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

// An archive, open for reading, closed when the guard goes.
class OpenArchiveGuard {
public:
    OpenArchiveGuard() = default;
    ~OpenArchiveGuard();
    OpenArchiveGuard(const OpenArchiveGuard&) = delete;
    OpenArchiveGuard& operator=(const OpenArchiveGuard&) = delete;
    // False with the reason, which calls the archive named ("the archive",
    // "the original archive").
    bool Open(const std::string& path, const std::string& named, std::string& failure);
    const host::FileHandle& Get() const { return file_; }

private:
    host::FileHandle file_ = host::NoFile;
};

// False (with the reason) when NEW.ARC may not be written, before anything
// is: a folder, a device, a FIFO or a socket stands at it (a link
// followed), or, for the fresh form without --force, anything at all.
bool TargetMayBeWritten(const PackCommand& command, std::string& failure);

// The run's folder: opened, NEW.ARC refused when it would lie inside it
// (its directory is the folder or below it, or is one that the walk of the
// folder meets, judged by the directories' identity, through every link,
// name and mount), then listed. False with the reason.
bool OpenAndScanFolder(const PackCommand& command, const ScanRules& rules, OpenFolderGuard& folder,
                       FolderScan& scan, std::string& failure);

// What the command leaves out: its --exclude patterns, and the defaults
// unless --no-default-excludes.
ScanRules RulesOf(const PackCommand& command);

// "PATH is a folder, not a file" and its kin for what stands at a path
// where a thing (noun: "a file", "an archive") was meant; empty for a
// regular file or nothing.
std::string NotA(const std::string& path, host::TargetKind kind, const char* noun);

// False (with the reason) when NEW.ARC is the open original by identity,
// through any link or name.
bool TargetIsNotOriginal(host::FileHandle original, const PackCommand& command,
                         std::string& failure);

}  // namespace kalderex::pack
