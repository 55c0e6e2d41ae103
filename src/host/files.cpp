// The file operations that every host builds from its own.
#include "host/files.h"

namespace kalderex::host {

int CreateOrTruncate(const std::string& path, FileHandle& file) {
    FileHandle opened = NoFile;
    bool created = false;
    if (int code = OpenForWriting(path, opened, created)) return code;
    if (int code = created ? 0 : TruncateToEmpty(opened)) {
        (void)Close(opened);
        return code;
    }
    file = opened;
    return 0;
}

}  // namespace kalderex::host
