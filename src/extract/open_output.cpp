#include "extract/open_output.h"

#include <span>
#include <string>

#include "archive/tree_path.h"
#include "host/error_codes.h"
#include "report/abort.h"

namespace kalderex {

void OpenOutput(Channels& channels, OutputFile& output, const Name& path, const RunFiles& runFiles,
                host::ReachedDirectories& reached, const host::FilesAhead& ahead) {
    std::string hostPath;
    if (!HostPathInsideTree(path.View(), hostPath)) AbortRun(channels, AccessDenied, "OpenOutput");

    host::FileHandle file = host::NoFile;
    // The host refuses the run files before a byte of them is lost, and
    // walks the path without following a link.
    const std::span<const host::FileIdentity> files(runFiles.Files.data(), runFiles.Count);
    int code = host::CreateOutput(hostPath, files, reached, file, ahead);
    // A full disk: once more after the files made ahead have given their
    // room back, so that the run fails here only where one processor does.
    if (code == ShortWrite && MakeRoom(channels))
        code = host::CreateOutput(hostPath, files, reached, file, ahead);
    if (code != 0) AbortRun(channels, code, "OpenOutput");
    AttachOutput(output, file);
}

}  // namespace kalderex
