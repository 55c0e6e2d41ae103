// The walk from the working directory down a relative path, level by
// level, without following a symbolic link: what CreateOutput and
// MakeDirectory stand on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// PathLevels, the levels of a relative path, as every host splits them.
#include "host/files.h"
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

// The directory name directly below directory (AT_FDCWD: the working
// directory), opened without following a link; -1 with errno on failure, as
// OpenDirectoryBeneath. One openat2 where the kernel has it.
int OpenLevel(int directory, const std::string& name);

// Closes a directory that OpenDirectoryBeneath or OpenLevel opened (AT_FDCWD
// stays).
void CloseDirectory(int directory);

// How many of the first count levels reached holds, from the top.
std::size_t SharedLevels(const ReachedDirectories& reached, const std::vector<std::string>& levels,
                         std::size_t count);

// Opens the level below the deepest one that reached holds and keeps it
// there; false with errno when it cannot be walked. When no descriptor is
// free, every level kept is let go and the level is walked afresh from the
// working directory, as a run that keeps nothing walks it: a low limit on
// open files costs walks, never a failure that such a walk would not meet.
bool KeepLevel(ReachedDirectories& reached, const std::string& name);

// Lets go of the levels of reached from the first'th on.
void LetGoFrom(ReachedDirectories& reached, std::size_t first);

// Closes the levels that reached keeps open above its deepest one; their
// names stay, as levels this run has reached. False when none was open.
bool LetGoAboveDeepest(ReachedDirectories& reached);

// The directory of the path's first count levels (AT_FDCWD for none),
// walked one level at a time from the deepest open one that reached shares
// with the path, each level kept in place of those the path leaves; -1
// with errno when a level cannot be walked, reached then holding the levels
// above it.
int ReachLevels(ReachedDirectories& reached, const std::vector<std::string>& levels,
                std::size_t count);

}  // namespace kalderex::host
