// Windows makes no files ahead: every entry takes the serial path.
#include "host/ahead_file.h"

namespace kalderex::host {

// Reports failure from every function that returns a value and writes none of the reference
// parameters, so a caller must check the result before using a handle, identity or byte count.
bool CanMakeFilesAhead() { return false; }
DirectoryAhead OpenDirectoryAhead(const std::vector<std::string>&, FileHandle&) {
    return DirectoryAhead::Failed;
}
// Has nothing to close, since OpenDirectoryAhead never hands out a handle.
void CloseDirectoryAhead(FileHandle) {}
MadeAhead CreateFileAhead(FileHandle, const std::string&, FileHandle&, FileIdentity&) {
    return MadeAhead::Failed;
}
bool NameHoldsFile(const std::vector<std::string>&, const std::string&, ReachedDirectories&,
                   const FileIdentity&) {
    return false;
}
void RemoveFileAhead(FileHandle, const std::string&, const FileIdentity&) {}
// Null means no mapping exists, which leaves Unmap and LetGoOfPages without pages to act on.
unsigned char* MapForWriting(FileHandle, std::uint64_t) { return nullptr; }
void Unmap(unsigned char*, std::uint64_t) {}
bool ExtendFile(FileHandle, std::uint64_t, std::uint64_t) { return false; }
void LetGoOfPages(unsigned char*, std::uint64_t) {}
bool CutFile(FileHandle, std::uint64_t) { return false; }
// False leaves the count unset; it does not mean zero bytes free.
bool FreeSpace(std::uint64_t&) { return false; }

}  // namespace kalderex::host
