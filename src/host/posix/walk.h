// The walk from the working directory down a relative path, level by
// level, without following a symbolic link: what CreateOutput and
// MakeDirectory stand on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// PathLevels, the levels of a relative path, as every host splits them.
#include "text/path_levels.h"

namespace kalderex::host {

// The directory that holds the path's first count levels, reached from the
// working directory without following a link; AT_FDCWD (itself negative)
// for none. -1 with errno set on failure: ELOOP or ENOTDIR for a level that
// is a link, ENOENT for one that is missing. Uses openat2 where the kernel
// has it, OpenDirectoryByWalk otherwise.
int OpenDirectoryBeneath(const std::vector<std::string>& levels, std::size_t count);

// The portable walk: one openat with O_NOFOLLOW per level. Declared here so
// that tests reach it on kernels that have openat2.
int OpenDirectoryByWalk(const std::vector<std::string>& levels, std::size_t count);

// Closes a directory that OpenDirectoryBeneath opened (AT_FDCWD stays).
void CloseDirectory(int directory);

}  // namespace kalderex::host
