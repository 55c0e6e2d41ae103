// Runs a piece of a test with a temporary directory as the current one.
#pragma once

#include <filesystem>
#include <string>

#include "support/files.h"

namespace kalderex::test {

class InTempDirectory {
public:
    InTempDirectory() {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
    }
    ~InTempDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    InTempDirectory(const InTempDirectory&) = delete;
    InTempDirectory& operator=(const InTempDirectory&) = delete;
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

}  // namespace kalderex::test
