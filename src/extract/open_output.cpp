#include "extract/open_output.h"

#include <string>

#include "archive/tree_path.h"
#include "host/error_codes.h"
#include "report/abort.h"

namespace kalderex {

Name OutputPath(const Name& directory, const Name& entryName) {
    Name path = directory;
    path.Append('\\');
    path.Append(entryName.View());
    return path;
}

void OpenOutput(Channels& channels, OutputFile& output, const Name& path,
                const ProtectedFiles& protect) {
    std::string hostPath;
    if (!HostPathInsideTree(path.View(), hostPath)) AbortRun(channels, AccessDenied, "OpenOutput");

    host::FileHandle file = host::NoFile;
    bool created = false;
    if (int code = host::OpenForWriting(hostPath, file, created))
        AbortRun(channels, code, "OpenOutput");
    // A file just created is empty and is neither the archive nor the log.
    // One that existed is opened without truncation first, so that the
    // archive or the log under another name is recognised before a byte of
    // it is lost.
    if (!created) {
        host::FileIdentity identity;
        int code = host::Identify(file, identity);
        if (code == 0 && (identity == protect.Archive || identity == protect.Log))
            code = AccessDenied;
        if (code == 0) code = host::TruncateToEmpty(file);
        if (code != 0) {
            (void)host::Close(file);
            AbortRun(channels, code, "OpenOutput");
        }
    }
    AttachOutput(output, file);
}

}  // namespace kalderex
