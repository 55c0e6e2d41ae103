/*
 * Opens a run's sources and refuses a target that would harm them. Each check returns false with
 * its reason in failure, so callers can chain them and stop at the first refusal. The folder is
 * guarded twice, by the target's path before the scan and by directory identity after it, while
 * the original archive is compared by the identity of its open handle.
 */
#include "pack/target.h"

#include <algorithm>

#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

std::string Inside(const std::string& target) {
    return "the new archive would lie inside the folder it packs: " + ShownHostText(target);
}

// False (with the reason) when NEW.ARC would lie inside the folder by its
// path: its directory is the folder or below it.
bool TargetOutsideFolder(const host::Folder& folder, const std::string& target,
                         std::string& failure) {
    if (!host::DirectoryIsInside(folder, target)) return true;
    failure = Inside(target);
    return false;
}

// False (with the reason) when NEW.ARC's directory is one that the walk met
// (a mount of it inside the folder, say).
bool TargetNotMet(const FolderScan& scan, const std::string& target, std::string& failure) {
    // Needs a finished scan, since Met is what the walk filled in. A target directory that cannot
    // be identified is let through here.
    host::FileIdentity directory;
    if (!host::IdentifyDirectoryOf(target, directory) ||
        std::find(scan.Met.begin(), scan.Met.end(), directory) == scan.Met.end())
        return true;
    failure = Inside(target);
    return false;
}

}  // namespace

// The empty string means no objection, and callers test for it. For the other kinds the noun
// completes the sentence, as in "x is a FIFO, not a file".
std::string NotA(const std::string& path, host::TargetKind kind, const char* noun) {
    const char* what = nullptr;
    switch (kind) {
        case host::TargetKind::Nothing:
        case host::TargetKind::File: return "";
        case host::TargetKind::Folder: what = " is a folder, not "; break;
        case host::TargetKind::Device: what = " is a device, not "; break;
        case host::TargetKind::Fifo: what = " is a FIFO, not "; break;
        case host::TargetKind::Socket: what = " is a socket, not "; break;
    }
    return ShownHostText(path) + what + noun;
}

bool OpenFolderGuard::Open(const std::string& path, std::string& failure) {
    if (int code = host::OpenFolder(path, folder_)) {
        const host::TargetState state = host::ExamineTarget(path);
        failure = state.Exists && state.Leads != host::TargetKind::Nothing
                      ? ShownHostText(path) + " is not a folder"
                      : HostFailure("cannot open the folder", ShownHostText(path), code);
        return false;
    }
    return true;
}

OpenArchiveGuard::~OpenArchiveGuard() {
    if (file_ != host::NoFile) (void)host::Close(file_);
}

bool OpenArchiveGuard::Open(const std::string& path, const std::string& named,
                            std::string& failure) {
    if (int code = host::OpenForReading(path, file_)) {
        // Puts the handle back to NoFile so that the destructor does not close one that was never
        // opened.
        file_ = host::NoFile;
        // What stands at the path explains more than an error code, so it is asked first; the
        // host's code is told only when NotA has no objection.
        failure = NotA(path, host::ExamineTarget(path).Leads, "an archive");
        if (failure.empty())
            failure = HostFailure("cannot open " + named, ShownHostText(path), code);
        return false;
    }
    return true;
}

bool TargetMayBeWritten(const PackCommand& command, std::string& failure) {
    const host::TargetState state = host::ExamineTarget(command.Target);
    failure = NotA(command.Target, state.Leads, "a file");
    if (!failure.empty()) return false;
    // Force lifts only this refusal: a folder or a device has been turned down above with or
    // without it. The patch form may replace an existing file without it.
    if (command.What == PackCommand::Action::Fresh && state.Exists && !command.Force) {
        const std::string shown = ShownHostText(command.Target);
        failure = shown + " exists; give --force to replace it, or patch it: kalderex-pack " +
                  shown + " FOLDER NEW.ARC";
        return false;
    }
    return true;
}

// The order is needed: the path test uses the opened folder and spares the walk when it refuses,
// and the identity test uses the directories that the scan has met.
bool OpenAndScanFolder(const PackCommand& command, const ScanRules& rules, OpenFolderGuard& folder,
                       FolderScan& scan, std::string& failure) {
    return folder.Open(command.Folder, failure) &&
           TargetOutsideFolder(folder.Get(), command.Target, failure) &&
           ScanFolder(folder.Get(), rules, scan, failure) &&
           TargetNotMet(scan, command.Target, failure);
}

// With the defaults switched off, Defaults stays as ScanRules makes it; the command's own patterns
// apply either way.
ScanRules RulesOf(const PackCommand& command) {
    ScanRules rules;
    rules.Excludes = PathPatterns(command.Excludes);
    if (command.DefaultExcludes) rules.Defaults = PathPatterns(DefaultExcludePatterns());
    return rules;
}

bool TargetIsNotOriginal(host::FileHandle original, const PackCommand& command,
                         std::string& failure) {
    host::FileIdentity source;
    host::FileIdentity existing;
    // An original that cannot be identified refuses the run, as nothing could then be compared
    // with it.
    if (int code = host::Identify(original, source)) {
        failure = HostFailure("cannot identify the original archive",
                              ShownHostText(command.Original), code);
        return false;
    }
    // A target that cannot be identified passes, as when nothing stands there yet; existing is
    // looked at only after IdentifyPath has succeeded.
    if (!host::IdentifyPath(command.Target, existing) || !(existing == source)) return true;
    failure = "the new archive is the original archive: " + ShownHostText(command.Target);
    return false;
}

}  // namespace kalderex::pack
