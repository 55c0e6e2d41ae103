// The temporary file that replaces NEW.ARC: made beside it, renamed over it
// (a link there replaced, never written through), removed otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/error_codes.h"
#include "host/new_file.h"
#include "support/files.h"

namespace kalderex {
namespace {

TEST(NewFile, ReplacesTheTargetOnlyWhenCommitted) {
    test::TempDir scratch;
    test::WriteFile(scratch / "NEW.ARC", "old");
    host::NewFile file;
    // Setup steps are asserted, not just expected: without a file made here, the write and the
    // commit below would have nothing to work on.
    ASSERT_EQ(host::CreateNewFile(scratch / "NEW.ARC", file), 0);
    ASSERT_EQ(host::WriteAt(file.File, "fresh", 5, 0), 0);
    // Beside the target, and the target untouched until the commit.
    EXPECT_EQ(test::ListTree(scratch.Path()).size(), 2u);
    EXPECT_EQ(test::ReadFile(scratch / "NEW.ARC"), "old");
    ASSERT_EQ(host::SyncFile(file.File), 0);
    ASSERT_EQ(host::CommitNewFile(file), 0);
    // Comparing the whole tree checks two things at once: the target holds the new bytes, and no
    // temporary name is left beside it.
    EXPECT_EQ(test::ListTree(scratch.Path()), (test::Tree{{"NEW.ARC", "fresh"}}));
}

TEST(NewFile, DiscardLeavesTheTargetAsItWas) {
    test::TempDir scratch;
    test::WriteFile(scratch / "NEW.ARC", "old");
    host::NewFile file;
    ASSERT_EQ(host::CreateNewFile(scratch / "NEW.ARC", file), 0);
    ASSERT_EQ(host::WriteAt(file.File, "fresh", 5, 0), 0);
    host::DiscardNewFile(file);
    // A second discard of the same object must be harmless: the tree is compared only after both
    // calls, so neither may touch the target.
    host::DiscardNewFile(file);
    EXPECT_EQ(test::ListTree(scratch.Path()), (test::Tree{{"NEW.ARC", "old"}}));
}

TEST(NewFile, ReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
    test::TempDir scratch;
    test::WriteFile(scratch / "KEEP", "kept");
    // The link's text is relative, so it resolves from the scratch folder to KEEP; a write that
    // followed it would turn "kept" into "fresh".
    ASSERT_EQ(::symlink("KEEP", (scratch / "NEW.ARC").c_str()), 0);
    host::NewFile file;
    ASSERT_EQ(host::CreateNewFile(scratch / "NEW.ARC", file), 0);
    ASSERT_EQ(host::WriteAt(file.File, "fresh", 5, 0), 0);
    ASSERT_EQ(host::CommitNewFile(file), 0);
    EXPECT_EQ(test::ListTree(scratch.Path()), (test::Tree{{"KEEP", "kept"}, {"NEW.ARC", "fresh"}}));
}

TEST(NewFile, RefusesADirectoryAtTheTarget) {
    test::TempDir scratch;
    ASSERT_EQ(::mkdir((scratch / "NEW.ARC").c_str(), 0777), 0);
    host::NewFile file;
    // The refusal is expected at creation, before there is any data to write or rename.
    EXPECT_EQ(host::CreateNewFile(scratch / "NEW.ARC", file), AccessDenied);
    EXPECT_EQ(host::CreateNewFile(scratch / "", file), AccessDenied);
    // Neither refused call may leave a temporary file behind or remove the directory.
    EXPECT_EQ(test::ListTree(scratch.Path()), (test::Tree{{"NEW.ARC/", ""}}));
}

}  // namespace
}  // namespace kalderex
