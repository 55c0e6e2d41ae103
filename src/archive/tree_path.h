// The promise that keeps every archive inside its tree: no directory and no
// output file named by an archive reaches the file system outside the
// current directory, whatever bytes its name holds.
#pragma once

#include <string>
#include <string_view>

namespace kalderex {

// True when the path stays below the current directory: it does not begin
// with a backslash or a slash, holds no colon (no drive), and no level
// (between backslashes or slashes) is exactly "..". The empty path is inside.
bool StaysInsideTree(std::string_view path);

// The host path for a DOS path from the archive, or false when the path is
// refused: it leaves the tree, or the host cannot hold the name. The text is
// cut at its first zero byte, and the cut text is both what is tested and
// what is mapped.
bool HostPathInsideTree(std::string_view dosPath, std::string& hostPath);

}  // namespace kalderex
