#include "extract/open_output.h"

#include <string>

#include "archive/directory_tree.h"
#include "report/abort.h"

namespace kalderex {

Name OutputPath(const Name& directory, const Name& entryName) {
    Name path = directory;
    path.Append('\\');
    path.Append(entryName.View());
    return path;
}

void OpenOutput(OutputFile& output, const Name& path, const ProtectedFiles& protect) {
    constexpr int AccessDenied = 5;
    Channels& report = *output.Report;
    std::string hostPath;
    if (!HostPathInsideTree(path.View(), hostPath)) AbortRun(report, AccessDenied, "OpenOutput");

    // Opened without truncation first, so that the archive or the log under
    // another name is recognised before a byte of it is lost.
    host::FileHandle file = host::NoFile;
    if (int code = host::OpenForWriting(hostPath, file)) AbortRun(report, code, "OpenOutput");
    host::FileIdentity identity;
    int code = host::Identify(file, identity);
    if (code == 0 && (identity == protect.Archive || identity == protect.Log)) code = AccessDenied;
    if (code == 0) code = host::TruncateToEmpty(file);
    if (code != 0) {
        (void)host::Close(file);
        AbortRun(report, code, "OpenOutput");
    }
    AttachOutput(output, file);
}

}  // namespace kalderex
