// A deep tree, whose directories the run reaches from the deepest level it
// has already reached: every directory made and filled as the walk from
// the working directory would make and fill it, when the run moves down a
// chain, over to another one and back into the middle of the first, and
// when the open-file limit leaves room for only a few levels at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

constexpr int Depth = 24;

// L1, L1\L2, ... down to level Depth; then M, then a branch off the middle
// of the first chain and one level below its bottom. Every block holds one
// stored file F whose content is its directory's name.
std::vector<std::string> DeepNames() {
    std::vector<std::string> names;
    std::string chain;
    for (int level = 1; level <= Depth; ++level) {
        if (level > 1) chain += '\\';
        chain += 'L';
        chain += std::to_string(level);
        names.push_back(chain);
    }
    names.push_back("M");
    names.push_back("L1\\L2\\L3\\X");
    names.push_back(chain + "\\BOTTOM");
    return names;
}

struct DeepCase {
    const char* What;
    RunOptions Options;
    const char* NotOnWindows;
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.What; }

class DeepTree : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepTree, EveryDirectoryIsMadeAndFilledWhereItsPathSays) {
    const DeepCase& c = GetParam();
    if (c.NotOnWindows) KALDEREX_SKIP_ON(Windows, c.NotOnWindows);
    if (c.NotOnWindows) KALDEREX_SKIP_ON(Web, c.NotOnWindows);
    const std::vector<std::string> names = DeepNames();
    ArchiveLayout layout;
    for (const std::string& name : names) layout.Directories.push_back({name, {Stored("F", name)}});
    Extraction run;
    Extract(run, BuildArchive(layout), c.Options);

    Transcript pass;
    Tree tree;
    auto offset = static_cast<std::int32_t>(TablesSize(layout));
    for (const std::string& name : names) {
        const auto size = static_cast<std::int32_t>(name.size());
        pass += DirectoryBlock(1) + StoredEntry(name + "\\F", offset, size);
        offset += size;
        std::string host = name;
        std::replace(host.begin(), host.end(), '\\', '/');
        for (std::size_t end = host.find('/'); end != std::string::npos;
             end = host.find('/', end + 1))
            tree[host.substr(0, end) + "/"] = "";
        tree[host + "/"] = "";
        tree[host + "/F"] = name;
    }
    const Transcript expected = CompleteRun(names, pass);
    EXPECT_EQ(run.Result.Output, expected.Console);
    EXPECT_EQ(run.Log, expected.Log);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_EQ(run.Tree, tree);
}

// The standard streams, the archive, the log, one directory and the output
// file: the descriptors that a run needs that keeps no level open. The run
// lets go of the levels it keeps rather than fail where that run would not.
constexpr int TightFileLimit = 7;

INSTANTIATE_TEST_SUITE_P(
    Runs, DeepTree,
    testing::Values(DeepCase{"no limit", {}, nullptr},
                    DeepCase{"no more open files than a run that keeps no level open needs",
                             {.OpenFileLimit = TightFileLimit},
                             "an open-file limit of the POSIX tool"}));

}  // namespace
}  // namespace kalderex
