// kalderex-pack holds no file whole: a file larger than all the memory the
// packer may map is compared, copied and encoded in pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "format/encode.h"
#include "support/archive_builder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
constexpr bool Sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

// The file: a hole of 32 MiB, larger than the packer's whole address space.
constexpr std::uintmax_t FileSize = std::uintmax_t{32} << 20;
constexpr std::uint64_t AddressSpace = std::uint64_t{24} << 20;

void MakeHole(const std::string& path) {
    test::WriteFile(path, "");
    fs::resize_file(path, FileSize);
}

struct MemoryCase {
    const char* What;
    // Sets up the scratch folder and gives the arguments.
    std::function<std::vector<std::string>(test::PackScratch&)> Prepare;
    std::string Output;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.What; }

std::vector<MemoryCase> Cases() {
    return {
        {"a fresh file encoded",
         [](test::PackScratch& s) {
             fs::create_directory(s.Folder());
             MakeHole(s.Folder() + "/HOLE.BIN");
             return std::vector<std::string>{"work", "NEW.ARC"};
         },
         ".\\HOLE.BIN: compressed, 33554432 bytes (11.81%)\n"
         "1 entry written, 0 kept, 0 files left out\n"},
        {"a changed stored entry compared and copied",
         [](test::PackScratch& s) {
             test::ExtractOriginal(s, test::OneDirectory(".", {test::Stored("HOLE.BIN", "x")}));
             MakeHole(s.Folder() + "/HOLE.BIN");
             return std::vector<std::string>{"ORIG.ARC", "work", "NEW.ARC"};
         },
         ".\\HOLE.BIN: stored, 33554432 bytes\n1 entry replaced, 0 kept, 0 files left out\n"},
        {"an unchanged compressed entry compared",
         [](test::PackScratch& s) {
             const std::vector<unsigned char> zeros(FileSize, 0);
             const std::vector<unsigned char> stream = EncodeChunkStream(zeros, 8);
             test::ExtractOriginal(
                 s,
                 test::OneDirectory(
                     ".", {test::Compressed("HOLE.BIN", std::string(stream.begin(), stream.end()),
                                            static_cast<std::int32_t>(FileSize))}));
             return std::vector<std::string>{"ORIG.ARC", "work", "NEW.ARC"};
         },
         "0 entries replaced, 1 kept, 0 files left out\n"},
    };
}

class InPieces : public testing::TestWithParam<MemoryCase> {};

TEST_P(InPieces, AFileLargerThanTheAddressSpaceIsPacked) {
    KALDEREX_SKIP_ON(Windows, "no address-space limit");
    KALDEREX_SKIP_ON(Web, "node maps far more than the limit");
    if (Sanitized) GTEST_SKIP() << "a sanitizer maps far more than the limit";
    const MemoryCase& c = GetParam();
    test::PackScratch scratch;
    const std::vector<std::string> arguments = c.Prepare(scratch);
    test::RunOptions options;
    options.AddressSpaceLimit = AddressSpace;
    // One thread: each thread would map a stack and an allocation arena of
    // its own, far more than the limit, however little of them it uses.
    std::vector<std::string> withThreads = {"--threads", "1"};
    withThreads.insert(withThreads.end(), arguments.begin(), arguments.end());
    const test::RunResult run = test::RunPack(scratch.Scratch.Path(), withThreads, options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(test::ExtractedTree(scratch.New()),
              (test::Tree{{"HOLE.BIN", std::string(FileSize, '\0')}}));
}

INSTANTIATE_TEST_SUITE_P(Table, InPieces, testing::ValuesIn(Cases()));

}  // namespace
}  // namespace kalderex
