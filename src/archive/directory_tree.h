// The directory phase: the name table read, every name reported and
// recorded, and every directory of the archive's tree made below the current
// directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/directory_list.h"
#include "archive/header.h"
#include "archive/name.h"

namespace kalderex {

// Reads the DirectoryCount names behind the header. Each is reported
// ("Creating directory " and the name, on both channels) before its
// directories are requested, and recorded in the list in table order. Only
// the exact name "." requests nothing.
void BuildDirectoryTree(Archive& archive, const ArchiveHeader& header, DirectoryList& list);

// Requests every level of the name as a directory, ignoring every outcome.
void CreatePath(const Name& name);

// The DOS paths CreatePath requests for a name that stays inside the tree:
// the part before each backslash, left to right, then the whole name unless
// it ends with a backslash.
std::vector<std::string> DirectoryRequests(std::string_view name);

// True when the path stays below the current directory: it does not begin
// with a backslash or a slash, holds no colon (no drive), and no level
// (between backslashes or slashes) is exactly "..". The empty path is inside.
bool StaysInsideTree(std::string_view path);

// The host path for a DOS path from the archive, or false when the path is
// refused. The text is cut at its first zero byte, and the cut text is both
// what is tested and what is mapped: no name reaches the file system outside
// the current directory, whatever bytes it holds.
bool HostPathInsideTree(std::string_view dosPath, std::string& hostPath);

// The clearing up: one DeleteCurrent on the list.
void ReleaseDirectoryList(DirectoryList& list);

}  // namespace kalderex
