/*
 * Prepares a scratch folder, runs the extractor and the packer in it and inspects what they leave
 * there. PatchRun names ORIG.ARC and the work folder by relative path, so ExtractOriginal, which
 * makes both, comes before it; FreshRun needs only the folder. The remaining helpers supply input
 * that keeps a run busy, spot its temporary file, and build a directory chain too deep to name in
 * one path.
 */
#include "support/pack_scratch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kalderex::test {

void ExtractOriginal(PackScratch& scratch, const std::string& archive) {
    scratch.Original = archive;
    WriteFile(scratch.Scratch / "ORIG.ARC", archive);
    std::filesystem::create_directory(scratch.Folder());
    const RunResult run = RunKalderex(scratch.Folder(), {"../ORIG.ARC"});
    // A failed ASSERT_EQ leaves only this function; the calling test goes on unless it checks for
    // the failure itself.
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
    // EXPECT_EQ rather than ASSERT_EQ, which cannot be used in a function that returns a value.
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    Tree tree = ListTree(scratch / "out");
    // The log lies in the output folder but is no part of the archive's content, so it would spoil
    // a comparison of trees.
    tree.erase("KALDEREX.LOG");
    return tree;
}

std::string ShownPath(std::string relative) {
    if (TestedHost() == ToolHost::Windows)
        for (char& c : relative) c = c == '/' ? '\\' : c;
    return relative;
}

std::set<std::string> ScratchNames(const PackScratch& scratch) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(scratch.Scratch.Path()))
        names.insert(item.path().filename().string());
    return names;
}

void MakeNoise(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::uint32_t state = 1;
    for (int i = 0; i < 64; ++i) {
        std::string noise(std::size_t{256} << 10, '\0');
        // The state wraps at 32 bits and runs on from file to file, so the files differ from each
        // other while every run makes the same ones: 64 of 256 KiB, 16 MiB in all.
        for (char& b : noise) b = static_cast<char>((state = state * 1103515245 + 12345) >> 23);
        WriteFile(folder + "/NOISE" + std::to_string(i), noise);
    }
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool IsTemporary(const std::string& name) { return name.rfind(".NEW.ARC.pack-", 0) == 0; }

std::string GrowingTemporary(const PackScratch& scratch) {
    // A steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& item : std::filesystem::directory_iterator(scratch.Scratch.Path())) {
            std::error_code error;
            if (IsTemporary(item.path().filename().string()) &&
                std::filesystem::file_size(item.path(), error) > 0)
                return item.path().filename().string();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return "";
}

DeepPath::DeepPath(const std::string& root, std::size_t longerThan, const std::string& file,
                   const std::string& content)
    : level_(200, 'd'), file_(file) {
    directories_.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Each level adds 200 letters and, after the first, a slash: 200, 401, 602 and so on. For
    // longerThan 4096 the loop stops at 21 levels, with 4220 characters.
    while (relative_.size() <= longerThan) {
        const int above = directories_.back();
        // Also catches a descriptor that failed to open in the round before, or root's own.
        if (above < 0 || ::mkdirat(above, level_.c_str(), 0777) != 0)
            throw std::runtime_error("cannot make a deep directory below " + root);
        directories_.push_back(::openat(above, level_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        relative_ += (relative_.empty() ? "" : "/") + level_;
    }
    const int fd =
        ::openat(directories_.back(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 ||
        ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        throw std::runtime_error("cannot write a file at the bottom of a deep directory");
    ::close(fd);
}

DeepPath::~DeepPath() {
    ::unlinkat(directories_.back(), file_.c_str(), 0);
    // Goes from the deepest level up, because a directory can be removed only once it is empty.
    // Each one is removed through its parent's descriptor, which is therefore still open. With
    // root and two levels i takes 2, then 1; root at index 0 is only closed, not removed.
    for (std::size_t i = directories_.size(); i-- > 1;) {
        ::close(directories_[i]);
        ::unlinkat(directories_[i - 1], level_.c_str(), AT_REMOVEDIR);
    }
    ::close(directories_.front());
}

}  // namespace kalderex::test
