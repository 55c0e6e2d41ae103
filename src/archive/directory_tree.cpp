#include "archive/directory_tree.h"

#include "archive/tree_path.h"
#include "host/files.h"
#include "host/host_path.h"
#include "report/abort.h"

namespace kalderex {

std::vector<std::string> DirectoryRequests(std::string_view name) {
    std::vector<std::string> requests;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\') requests.emplace_back(name.substr(0, i));
    }
    if (!name.empty() && name.back() != '\\') requests.emplace_back(name);
    return requests;
}

void CreatePath(const Name& name) {
    std::string hostPath;
    if (!HostPathInsideTree(name.View(), hostPath)) return;
    std::string_view cut = name.View().substr(0, name.View().find('\0'));
    for (const std::string& request : DirectoryRequests(cut)) {
        // A directory that exists, an invalid path or a refusal passes
        // silently: a missing directory shows when a file is written into it.
        // Every prefix of a name the host holds is held too.
        if (host::HostPathFromDos(request, hostPath)) (void)host::MakeDirectory(hostPath);
    }
}

void BuildDirectoryTree(Channels& channels, Archive& archive, const ArchiveHeader& header,
                        DirectoryList& list) {
    Init(list);
    const std::int32_t count = header.DirectoryCount;
    for (std::int32_t i = 1; i <= count; ++i) {
        Name name;
        EndRunOn(channels, ReadName(archive.Reader, name));
        ReportLine(channels, {"Creating directory ", OutsideText(name.View())});
        if (name.View() != ".") CreatePath(name);
        EndRunOn(channels, IsEmpty(list) ? InsertBeforeCurrent(list, name) : Append(list, name));
    }
}

void ReleaseDirectoryList(DirectoryList& list) { DeleteCurrent(list); }

}  // namespace kalderex
