// Reading the folder that is packed: nothing outside it is ever opened,
// whatever links it holds, and a FIFO never blocks. Both ways of the POSIX
// host are held to it: openat2 and the portable walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/error_codes.h"
#include "host/folder.h"
#include "host/posix/folder_walk.h"
#include "support/files.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

// The scratch folder holds OUTSIDE (a file) and DIR, the folder packed:
// DIR/A.TXT, DIR/SUB/B.TXT, and links of every kind.
class FolderFixture : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch / "DIR/SUB");
        test::WriteFile(scratch / "OUTSIDE", "secret");
        test::WriteFile(scratch / "DIR/A.TXT", "a");
        test::WriteFile(scratch / "DIR/SUB/B.TXT", "b");
        ASSERT_EQ(::symlink("A.TXT", (scratch / "DIR/TO_A").c_str()), 0);
        ASSERT_EQ(::symlink("../A.TXT", (scratch / "DIR/SUB/UP_A").c_str()), 0);
        ASSERT_EQ(::symlink("../OUTSIDE", (scratch / "DIR/OUT").c_str()), 0);
        ASSERT_EQ(::symlink((scratch / "OUTSIDE").c_str(), (scratch / "DIR/ABS").c_str()), 0);
        ASSERT_EQ(::symlink("SUB", (scratch / "DIR/TO_SUB").c_str()), 0);
        ASSERT_EQ(::symlink("TO_A", (scratch / "DIR/CHAIN").c_str()), 0);
        ASSERT_EQ(::symlink("LOOP", (scratch / "DIR/LOOP").c_str()), 0);
        ASSERT_EQ(::mkfifo((scratch / "DIR/FIFO").c_str(), 0666), 0);
        ASSERT_EQ(host::OpenFolder(scratch / "DIR", folder), 0);
    }
    void TearDown() override { host::CloseFolder(folder); }

    test::TempDir scratch;
    host::Folder folder;
};

std::string Contents(int fd) {
    char bytes[16] = {};
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : "";
}

host::FileIdentity IdentityOf(const std::string& path) {
    host::FileIdentity identity;
    EXPECT_TRUE(host::IdentifyPath(path, identity)) << path;
    return identity;
}

TEST_F(FolderFixture, ListsEveryItemWithoutFollowingLinks) {
    std::vector<host::FolderItem> items;
    host::FileIdentity self;
    ASSERT_EQ(host::ListFolder(folder, "", items, self), 0);
    EXPECT_EQ(self, IdentityOf(scratch / "DIR"));
    std::map<std::string, host::ItemKind> kinds;
    for (const host::FolderItem& item : items) {
        kinds[item.Name] = item.Kind;
        // A regular file comes with its identity, anything else with none.
        EXPECT_EQ(item.Identity, item.Kind == host::ItemKind::File
                                     ? IdentityOf(scratch / ("DIR/" + item.Name))
                                     : host::FileIdentity{})
            << item.Name;
    }
    using K = host::ItemKind;
    const std::map<std::string, K> expected{
        {"A.TXT", K::File}, {"SUB", K::Directory}, {"TO_A", K::Link},
        {"OUT", K::Link},   {"ABS", K::Link},      {"TO_SUB", K::Link},
        {"CHAIN", K::Link}, {"LOOP", K::Link},     {"FIFO", K::Other}};
    EXPECT_EQ(kinds, expected);
    // A directory reached through a link is never listed.
    EXPECT_NE(host::ListFolder(folder, "TO_SUB", items, self), 0);
}

// A tree deeper than the longest path the system takes in one call is
// listed and opened all the way down, by both ways of the host.
TEST_F(FolderFixture, ReachesBelowALongerPathThanOneLookupTakes) {
    const test::DeepPath deep(scratch / "DIR/SUB", 4200, "DEEP.TXT", "deep");
    const std::string relative = "SUB/" + deep.Relative();
    std::vector<host::FolderItem> items;
    host::FileIdentity self;
    ASSERT_EQ(host::ListFolder(folder, relative, items, self), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Name, "DEEP.TXT");
    for (bool follow : {false, true}) {
        int fd = -1;
        ASSERT_EQ(host::OpenInFolder(folder, relative + "/DEEP.TXT", follow, fd), 0);
        EXPECT_EQ(Contents(fd), "deep");
        ::close(fd);
    }
}

// What a link leads to, wherever that is, by identity and without opening
// it: only a regular file counts.
TEST_F(FolderFixture, TellsWhichRegularFileALinkLeadsTo) {
    ASSERT_EQ(::symlink((scratch / "DIR/A.TXT").c_str(), (scratch / "DIR/ABS_A").c_str()), 0);
    ASSERT_EQ(::symlink("../../DIR/SUB/B.TXT", (scratch / "DIR/SUB/ROUND_B").c_str()), 0);
    struct Case {
        const char* Path;
        std::string LeadsTo;  // empty: to no regular file
    };
    for (const Case& c : std::vector<Case>{{"ABS_A", scratch / "DIR/A.TXT"},
                                           {"SUB/ROUND_B", scratch / "DIR/SUB/B.TXT"},
                                           {"ABS", scratch / "OUTSIDE"},
                                           {"CHAIN", scratch / "DIR/A.TXT"},
                                           {"TO_SUB", ""},
                                           {"LOOP", ""},
                                           {"FIFO", ""},
                                           {"TO_SUB/UP_A", ""}}) {
        SCOPED_TRACE(c.Path);
        host::FileIdentity identity;
        ASSERT_EQ(host::LinkedFile(folder, c.Path, identity), !c.LeadsTo.empty());
        if (!c.LeadsTo.empty()) {
            EXPECT_EQ(identity, IdentityOf(c.LeadsTo));
        }
    }
}

struct OpenCase {
    const char* Path;
    bool FollowLink;
    std::string Content;  // empty: refused
};

TEST_F(FolderFixture, OpensOnlyRegularFilesInsideTheFolder) {
    const std::vector<OpenCase> cases{
        {"A.TXT", false, "a"},      {"SUB/B.TXT", false, "b"}, {"TO_A", true, "a"},
        {"SUB/UP_A", true, "a"},    {"CHAIN", true, "a"},      {"TO_A", false, ""},
        {"OUT", true, ""},          {"ABS", true, ""},         {"TO_SUB", true, ""},
        {"TO_SUB/B.TXT", true, ""}, {"LOOP", true, ""},        {"FIFO", false, ""},
        {"SUB", false, ""},         {"MISSING", false, ""}};
    for (bool portable : {false, true}) {
        for (const OpenCase& c : cases) {
            SCOPED_TRACE(std::string(c.Path) + (portable ? " by the walk" : ""));
            int fd = -1;
            if (portable) {
                fd = host::OpenBelowByWalk(folder.Directory, c.Path, O_RDONLY | O_NONBLOCK,
                                           c.FollowLink);
                struct stat info {};
                if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
                    ::close(fd);
                    fd = -1;
                }
            } else if (host::OpenInFolder(folder, c.Path, c.FollowLink, fd) != 0) {
                fd = -1;
            }
            EXPECT_EQ(fd >= 0 ? Contents(fd) : "", c.Content);
            if (fd >= 0) ::close(fd);
        }
    }
}

// A lookup through a link to a file one level up is refused by the kernel
// now and then while any rename runs on the system (other programs, other
// tests); the folder's open must still find the file every time.
TEST_F(FolderFixture, OpensThroughALinkUpWhileRenamesRun) {
    const std::string one = scratch / "R1";
    const std::string two = scratch / "R2";
    test::WriteFile(scratch / "R1", "r");
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        while (!stop) {
            (void)std::rename(one.c_str(), two.c_str());
            (void)std::rename(two.c_str(), one.c_str());
        }
    });
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        int fd = -1;
        if (host::OpenInFolder(folder, "SUB/UP_A", true, fd) != 0) {
            ++failures;
        } else {
            ::close(fd);
        }
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(FolderFixture, JudgesTheTargetsDirectoryByIdentity) {
    std::filesystem::create_directories(scratch / "ELSEWHERE");
    ASSERT_EQ(::symlink("DIR/SUB", (scratch / "ALIAS").c_str()), 0);
    EXPECT_TRUE(host::DirectoryIsInside(folder, scratch / "DIR/NEW.ARC"));
    EXPECT_TRUE(host::DirectoryIsInside(folder, scratch / "DIR/SUB/NEW.ARC"));
    EXPECT_TRUE(host::DirectoryIsInside(folder, scratch / "ALIAS/NEW.ARC"));
    EXPECT_TRUE(host::DirectoryIsInside(folder, scratch / "DIR/../DIR/SUB/NEW.ARC"));
    EXPECT_FALSE(host::DirectoryIsInside(folder, scratch / "NEW.ARC"));
    EXPECT_FALSE(host::DirectoryIsInside(folder, scratch / "ELSEWHERE/NEW.ARC"));
    EXPECT_FALSE(host::DirectoryIsInside(folder, scratch / "MISSING/NEW.ARC"));
}

}  // namespace
}  // namespace kalderex
