// The directory phase: the name table read, every name reported and
// recorded, and every directory of the archive's tree made below the current
// directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/header.h"
#include "format/directory_list.h"
#include "format/name.h"

namespace kalderex {

// Reads the DirectoryCount names behind the header. Each is reported
// ("Creating directory " and the name, on both channels) before its
// directories are requested, and recorded in the list in table order. Only
// the exact name "." requests nothing.
void BuildDirectoryTree(Channels& channels, Archive& archive, const ArchiveHeader& header,
                        DirectoryList& list);

// Requests every level of the name as a directory, ignoring every outcome.
void CreatePath(const Name& name);

// The DOS paths CreatePath requests for a name that stays inside the tree:
// the part before each backslash, left to right, then the whole name unless
// it ends with a backslash.
std::vector<std::string> DirectoryRequests(std::string_view name);

// The clearing up: one DeleteCurrent on the list, which unlinks the node
// at the cursor, the last one (where the extraction pass leaves it). No bytes are
// released: every node's storage stays until the list itself goes.
void ReleaseDirectoryList(DirectoryList& list);

}  // namespace kalderex
