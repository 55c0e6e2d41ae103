/*
 * Prepares a scratch folder by extracting an archive, then runs the packer there with relative
 * names and inspects what results. ExtractOriginal comes first, since PatchRun needs both ORIG.ARC
 * and work, and FreshRun needs work.
 */
#include "support/pack_scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kalderex::test {

void ExtractOriginal(PackScratch& scratch, const std::string& archive) {
    scratch.Original = archive;
    WriteFile(scratch.Scratch / "ORIG.ARC", archive);
    std::filesystem::create_directory(scratch.Folder());
    const RunResult run = RunKalderex(scratch.Folder(), {"../ORIG.ARC"});
    // A failure returns from this function only; the calling test goes on unless it checks for
    // fatal failures.
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
}

RunResult PatchRun(const PackScratch& scratch, const std::vector<std::string>& options,
                   const RunOptions& run) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"ORIG.ARC", "work", "NEW.ARC"});
    return RunPack(scratch.Scratch.Path(), arguments, run);
}

RunResult FreshRun(const PackScratch& scratch, const std::vector<std::string>& options,
                   const RunOptions& run) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"work", "NEW.ARC"});
    return RunPack(scratch.Scratch.Path(), arguments, run);
}

Tree ExtractedTree(const std::string& archive) {
    TempDir scratch;
    WriteFile(scratch / "A.ARC", archive);
    std::filesystem::create_directory(scratch / "out");
    const RunResult run = RunKalderex(scratch / "out", {"../A.ARC"});
    // EXPECT rather than ASSERT, whose bare return would not compile in a function that returns a
    // value.
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    Tree tree = ListTree(scratch / "out");
    tree.erase("KALDEREX.LOG");
    return tree;
}

std::set<std::string> ScratchNames(const PackScratch& scratch) {
    std::set<std::string> names;
    // Not recursive: work appears as one name, without its contents.
    for (const auto& item : std::filesystem::directory_iterator(scratch.Scratch.Path()))
        names.insert(item.path().filename().string());
    return names;
}

}  // namespace kalderex::test
