#include "archive/directory_tree.h"

#include "host/files.h"
#include "host/host_path.h"

namespace kalderex {

bool StaysInsideTree(std::string_view path) {
    if (!path.empty() && (path.front() == '\\' || path.front() == '/')) return false;
    if (path.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool HostPathInsideTree(std::string_view dosPath, std::string& hostPath) {
    dosPath = dosPath.substr(0, dosPath.find('\0'));
    if (!StaysInsideTree(dosPath)) return false;
    hostPath = host::HostPathFromDos(dosPath);
    return true;
}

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
        (void)host::MakeDirectory(host::HostPathFromDos(request));
    }
}

void BuildDirectoryTree(Archive& archive, const ArchiveHeader& header, DirectoryList& list) {
    Init(list);
    const std::int32_t count = header.DirectoryCount;
    for (std::int32_t i = 1; i <= count; ++i) {
        Name name = ReadName(archive);
        ReportLine(*archive.Report, {"Creating directory ", name.View()});
        if (name.View() != ".") CreatePath(name);
        if (IsEmpty(list)) {
            InsertBeforeCurrent(list, name);
        } else {
            Append(list, name);
        }
    }
}

void ReleaseDirectoryList(DirectoryList& list) { DeleteCurrent(list); }

}  // namespace kalderex
