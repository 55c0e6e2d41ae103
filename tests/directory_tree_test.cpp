/*
 * Checks that a DOS directory name expands into its successive prefixes, parents before children,
 * and that the same names count as staying inside the tree.
 */
#include "archive/directory_tree.h"

#include <gtest/gtest.h>

#include "archive/tree_path.h"

namespace kalderex {
namespace {

TEST(DirectoryTree, RequestsEveryLevelInOrder) {
    struct Case {
        std::string Name;
        std::vector<std::string> Requests;
    };
    // A trailing backslash adds no request, but a doubled one adds the prefix "A\".
    for (const Case& c : std::vector<Case>{
             {"A", {"A"}},
             {"A\\B\\C", {"A", "A\\B", "A\\B\\C"}},
             {"A\\B\\", {"A", "A\\B"}},
             {"A\\\\B", {"A", "A\\", "A\\\\B"}},
             {".\\A", {".", ".\\A"}},
             {"", {}},
         }) {
        EXPECT_EQ(DirectoryRequests(c.Name), c.Requests) << c.Name;
        EXPECT_TRUE(StaysInsideTree(c.Name)) << c.Name;
    }
}

}  // namespace
}  // namespace kalderex
