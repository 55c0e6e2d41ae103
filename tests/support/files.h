// Files for tests: a temporary directory, whole files written and read as
// bytes, a file's size and a piece of it, a large file made sparse, a file
// opened empty through the host, and a tree listed as one value to compare.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

inline constexpr std::int64_t MiB = std::int64_t{1} << 20;
inline constexpr std::int64_t GiB = std::int64_t{1} << 30;

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// The size of the file at path (following links), or -1 when there is none.
std::int64_t SizeOf(const std::string& path);

// The count bytes of the file at offset on, fewer where it ends first.
std::string ReadAt(const std::string& path, std::int64_t offset, std::int64_t count);

// Makes the file size bytes longer without writing them (a hole that reads
// as zeros and takes no room where the file system can), then writes each
// piece at its offset from the file's old end.
void ExtendSparse(const std::string& path, std::int64_t size,
                  const std::vector<std::pair<std::int64_t, std::string>>& pieces = {});

// Opens the file at any path for writing, following links, and empties it
// (host::OpenForWriting, then host::TruncateToEmpty for a file that
// existed; a device such as /dev/full stays as it is): for files of the
// tests and benchmarks outside the run's working directory. Returns the
// host's error code, or 0.
int CreateOrTruncate(const std::string& path, host::FileHandle& file);

// The numbers of the process's open descriptors (Linux: /proc/self/fd). The
// listing's own descriptor is among them, the same number every time while
// none leaks.
std::set<std::string> OpenDescriptors();

// A tree below a directory: relative path to content, with directories as
// "path/" mapped to "" and symbolic links as "path@" mapped to their target.
using Tree = std::map<std::string, std::string>;

// Every file and directory below root.
Tree ListTree(const std::string& root);

}  // namespace kalderex::test
