// Outputs made in a kept directory: each goes where its own path says, the
// final name is checked on every call, and a directory once reached is never
// swapped for what a link planted later leads to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/error_codes.h"
#include "host/files.h"
#include "support/in_directory.h"

namespace kalderex {
namespace {

int Create(const std::string& path, host::OutputDirectory& last,
           std::span<const host::FileIdentity> runFiles = {}) {
    host::FileHandle file = host::NoFile;
    const int code = host::CreateOutput(path, runFiles, last, file);
    if (code == 0) {
        EXPECT_EQ(host::WriteAll(file, path.data(), path.size()), 0);
        EXPECT_EQ(host::Close(file), 0);
    }
    return code;
}

// A run of outputs that moves between directories and back: a kept
// directory used for other levels would put a file in the wrong place.
TEST(OutputDirectory, EachOutputGoesWhereItsPathSays) {
    test::InTempDirectory here;
    std::filesystem::create_directories("A/B");
    std::filesystem::create_directories("C");
    host::OutputDirectory last;
    const std::vector<std::string> paths = {"A/X", "A/Y",   "A/B/X", "C/X", "A/Z",
                                            "TOP", "./A/W", "A//V",  "C/Y", "A/B/Y"};
    for (const std::string& path : paths) EXPECT_EQ(Create(path, last), 0) << path;
    host::CloseOutputDirectory(last);
    for (const std::string& path : paths) EXPECT_EQ(test::ReadFile(path), path) << path;
    EXPECT_FALSE(std::filesystem::exists("C/Z"));
    EXPECT_FALSE(std::filesystem::exists("A/B/Z"));
}

// A failed walk leaves nothing kept that a later output could land in, and
// the next output's walk starts afresh. The kept directory is the one
// reached without following a link: a level replaced by a link afterwards
// carries no output out of it.
TEST(OutputDirectory, NoOutputLeavesThroughALink) {
    test::InTempDirectory here;
    std::filesystem::create_directories("A");
    std::filesystem::create_directories("ELSEWHERE");
    ASSERT_EQ(::symlink("ELSEWHERE", "LINK"), 0);
    host::OutputDirectory last;
    EXPECT_EQ(Create("A/X", last), 0);
    EXPECT_EQ(Create("LINK/X", last), PathNotFound);
    EXPECT_EQ(Create("MISSING/X", last), PathNotFound);
    EXPECT_EQ(Create("A/Y", last), 0);
    std::filesystem::rename("A", "MOVED");
    ASSERT_EQ(::symlink("ELSEWHERE", "A"), 0);
    EXPECT_EQ(Create("A/Z", last), 0);
    host::CloseOutputDirectory(last);
    EXPECT_TRUE(std::filesystem::is_empty("ELSEWHERE"));
    EXPECT_EQ(test::ReadFile("MOVED/Y"), "A/Y");
    EXPECT_EQ(test::ReadFile("MOVED/Z"), "A/Z");
}

// The final name in the kept directory: one of the run files is refused, a
// link is replaced and what it led to stays, a directory is refused, and a
// path that names its directory ("A/X/") leaves the file of that name.
TEST(OutputDirectory, TheFinalNameIsCheckedEveryTime) {
    test::InTempDirectory here;
    std::filesystem::create_directories("A/SUB");
    test::WriteFile("A/ARC", "archive");
    test::WriteFile("TARGET", "target");
    ASSERT_EQ(::symlink("../TARGET", "A/LINK"), 0);
    host::FileHandle arc = host::NoFile;
    ASSERT_EQ(host::OpenForReading("A/ARC", arc), 0);
    host::FileIdentity identity;
    ASSERT_EQ(host::Identify(arc, identity), 0);
    ASSERT_EQ(host::Close(arc), 0);
    const std::vector<host::FileIdentity> runFiles = {identity};
    host::OutputDirectory last;
    EXPECT_EQ(Create("A/X", last, runFiles), 0);
    EXPECT_EQ(Create("A/ARC", last, runFiles), AccessDenied);
    EXPECT_EQ(Create("A/LINK", last, runFiles), 0);
    EXPECT_EQ(Create("A/SUB", last, runFiles), AccessDenied);
    EXPECT_EQ(Create("A/X/", last, runFiles), PathNotFound);
    EXPECT_EQ(Create("A/SUB/.", last, runFiles), AccessDenied);
    host::CloseOutputDirectory(last);
    EXPECT_EQ(test::ReadFile("A/ARC"), "archive");
    EXPECT_EQ(test::ReadFile("TARGET"), "target");
    EXPECT_EQ(test::ReadFile("A/X"), "A/X");
    struct stat info {};
    ASSERT_EQ(::lstat("A/LINK", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(test::ReadFile("A/LINK"), "A/LINK");
}

}  // namespace
}  // namespace kalderex
