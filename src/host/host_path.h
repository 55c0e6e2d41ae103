// How a path from the archive, DOS text in code page 437, is named on this
// host. Each host defines the mapping in its own folder.
#pragma once

#include <string>
#include <string_view>

namespace kalderex::host {

// The host's name for the DOS path, or false when this host cannot hold the
// name faithfully (the whole name is then refused, as a path that leaves the
// tree is). The text holds no zero byte and has passed StaysInsideTree.
bool HostPathFromDos(std::string_view dosText, std::string& hostPath);

}  // namespace kalderex::host
