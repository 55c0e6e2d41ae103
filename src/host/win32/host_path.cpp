// The Windows name of a DOS path: the levels mapped and checked by
// WindowsNameFromDos, between slashes, relative to the working directory as
// every output path is; the file operations make it absolute.
#include "host/host_path.h"

#include "text/windows_name.h"

namespace kalderex::host {

bool HostPathFromDos(std::string_view dosText, std::string& hostPath) {
    return text::WindowsNameFromDos(dosText, hostPath);
}

}  // namespace kalderex::host
