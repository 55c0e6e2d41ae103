// Windows has no file without a name that can be named later: every entry
// takes the serial path.
#include "host/unnamed_file.h"

namespace kalderex::host {

bool CanNameUnnamedFiles() { return false; }
bool CreateUnnamedOutput(const std::string&, FileHandle&) { return false; }
Naming NameUnnamedOutput(const std::string&, ReachedDirectories&, FileHandle, NamingMethod&) {
    return Naming::Failed;
}

}  // namespace kalderex::host
