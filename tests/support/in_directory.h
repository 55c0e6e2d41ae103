// Runs a piece of a test with a temporary directory as the current one.
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/files.h"

namespace kalderex::test {

class InTempDirectory {
public:
    InTempDirectory() {
        char* previous = ::getcwd(nullptr, 0);
        previous_ = previous;
        ::free(previous);
        if (::chdir(dir_.Path().c_str()) != 0) throw std::runtime_error("chdir failed");
    }
    ~InTempDirectory() { (void)::chdir(previous_.c_str()); }
    InTempDirectory(const InTempDirectory&) = delete;
    InTempDirectory& operator=(const InTempDirectory&) = delete;
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::string previous_;
};

}  // namespace kalderex::test
