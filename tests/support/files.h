// Files for tests: a temporary directory, whole files written and read as
// bytes, and a tree listed as one value to compare.
#pragma once

#include <map>
#include <string>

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

// A tree below a directory: relative path to content, with directories as
// "path/" mapped to "" and symbolic links as "path@" mapped to their target.
using Tree = std::map<std::string, std::string>;

// Every file and directory below root.
Tree ListTree(const std::string& root);

}  // namespace kalderex::test
