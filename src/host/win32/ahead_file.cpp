// Windows makes no files ahead: every entry takes the serial path.
#include "host/ahead_file.h"

namespace kalderex::host {

bool CanMakeFilesAhead() { return false; }
DirectoryAhead OpenDirectoryAhead(const std::vector<std::string>&, FileHandle&) {
    return DirectoryAhead::Failed;
}
void CloseDirectoryAhead(FileHandle) {}
MadeAhead CreateFileAhead(FileHandle, const std::string&, FileHandle&, FileIdentity&) {
    return MadeAhead::Failed;
}
bool NameHoldsFile(const std::vector<std::string>&, const std::string&, ReachedDirectories&,
                   const FileIdentity&) {
    return false;
}
void RemoveFileAhead(FileHandle, const std::string&, const FileIdentity&) {}
bool FreeSpace(std::uint64_t&) { return false; }

}  // namespace kalderex::host
