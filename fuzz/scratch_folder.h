// The fresh folder a fuzz target works in: in memory (/dev/shm) where the
// system has it, since every input writes and removes files, else under
// TMPDIR or /tmp. prefix names the target, so a folder left by a crash
// shows whose it was.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_check.h"

namespace kalderex::fuzz {

inline std::filesystem::path MakeScratchFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                          : base != nullptr && *base != '\0'        ? base
                                                                    : "/tmp";
    pattern += std::string("/") + prefix + "-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
}

}  // namespace kalderex::fuzz
