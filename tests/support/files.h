// Files for tests: a temporary directory, whole files written and read as
// bytes, a file opened empty through the host, and a tree listed as one
// value to compare.
#pragma once

#include <map>
#include <string>

#include "host/files.h"

namespace kalderex::test {

// A temporary directory, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Opens the file at any path for writing, following links, and empties it
// (host::OpenForWriting, then host::TruncateToEmpty for a file that
// existed; a device such as /dev/full stays as it is): for files of the
// tests and benchmarks outside the run's working directory. Returns the
// host's error code, or 0.
int CreateOrTruncate(const std::string& path, host::FileHandle& file);

// A tree below a directory: relative path to content, with directories as
// "path/" mapped to "" and symbolic links as "path@" mapped to their target.
using Tree = std::map<std::string, std::string>;

// Every file and directory below root.
Tree ListTree(const std::string& root);

}  // namespace kalderex::test
