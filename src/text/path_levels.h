// The levels of the relative paths that outputs and directories are made
// at, as every host walks them.
#pragma once

#include <string>
#include <vector>

namespace kalderex::text {

// The levels between the slashes of a relative path. Empty levels and "."
// levels are dropped, as path lookup drops them, so "A//B" and "A/./B" name
// A/B.
std::vector<std::string> PathLevels(const std::string& path);

// Whether the path's last level is empty or "." ("A/", "A/.", "."): then
// the path names the directory its levels lead to, never a file below it.
bool NamesItsDirectory(const std::string& path);

}  // namespace kalderex::text
