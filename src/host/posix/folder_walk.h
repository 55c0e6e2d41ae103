// Opening a name below a directory descriptor without leaving it: what the
// packer's reading of its folder stands on.
#pragma once

#include <string>

namespace kalderex::host {

// Opens relative (levels joined by '/') below the directory start with the
// open flags, never reaching anything outside start: no level above the
// last is followed through a symbolic link, and the last one only when
// followLast is set, and then only to a target inside start (a link that is
// absolute or climbs out fails). -1 with errno set on failure (ELOOP or
// ENOTDIR for a link where none may be, EXDEV for a way out). Uses openat2
// with RESOLVE_BENEATH where the kernel has it, OpenBelowByWalk otherwise
// (and for a path longer than the kernel's limit on one lookup).
int OpenBelow(int start, const std::string& relative, int flags, bool followLast);

// The portable walk: one openat with O_NOFOLLOW per level, and a link at
// the last level resolved here, level by level, inside start. Declared
// here so that tests reach it on kernels that have openat2.
int OpenBelowByWalk(int start, const std::string& relative, int flags, bool followLast);

}  // namespace kalderex::host
