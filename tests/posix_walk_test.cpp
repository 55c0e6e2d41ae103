// The portable walk below the working directory, which kernels without
// openat2 and other POSIX systems use: a level that is a symbolic link is
// never followed, whatever it points at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "host/posix/walk.h"
#include "support/in_directory.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

struct WalkCase {
    const char* What;
    std::string Path;  // the directories walked: every level of it
    bool Reached;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.What; }

class PortableWalk : public testing::TestWithParam<WalkCase> {};

// The working directory holds A/B (a directory), A/LINK -> B, UP -> ..,
// DANGLING -> nowhere and FILE, a regular file.
TEST_P(PortableWalk, StopsAtEveryLink) {
    KALDEREX_SKIP_ON(Windows, "the POSIX host's own walk");
    const WalkCase& c = GetParam();
    test::InTempDirectory here;
    std::filesystem::create_directories("A/B");
    ASSERT_EQ(::symlink("B", "A/LINK"), 0);
    ASSERT_EQ(::symlink("..", "UP"), 0);
    ASSERT_EQ(::symlink("nowhere", "DANGLING"), 0);
    test::WriteFile("FILE", "");
    const std::vector<std::string> levels = text::PathLevels(c.Path);
    errno = 0;
    const int directory = host::OpenDirectoryByWalk(levels, levels.size());
    if (c.Reached) {
        ASSERT_NE(directory, -1) << errno;
        struct stat reached {};
        struct stat expected {};
        ASSERT_EQ(::fstat(directory, &reached), 0);
        ASSERT_EQ(::stat(c.Path.empty() ? "." : c.Path.c_str(), &expected), 0);
        EXPECT_EQ(reached.st_ino, expected.st_ino);
    } else {
        EXPECT_EQ(directory, -1);
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    }
    host::CloseDirectory(directory);
}

INSTANTIATE_TEST_SUITE_P(Levels, PortableWalk,
                         testing::Values(WalkCase{"a directory below a directory", "A/B", true},
                                         WalkCase{"'.' and empty levels are skipped", "./A//./B/",
                                                  true},
                                         WalkCase{"a link at the last level", "A/LINK", false},
                                         WalkCase{"a link in the middle", "UP/A", false},
                                         WalkCase{"a dangling link", "DANGLING", false},
                                         WalkCase{"a regular file", "FILE/X", false}));

}  // namespace
}  // namespace kalderex
