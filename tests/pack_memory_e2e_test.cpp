// kalderex-pack holds no file whole: a file larger than all the memory the
// packer may map is compared, copied and encoded in pieces. And its memory
// follows the tables: an archive of many entries costs it a few bytes an
// entry, not copies of every entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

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

// The packer's bound: 64 MiB, plus four times the tables' bytes.
std::uint64_t MemoryBound(std::uint64_t tablesSize) {
    return (std::uint64_t{64} << 20) + 4 * tablesSize;
}

constexpr int ManyEntries = 300000;

// An archive of one directory ".": ManyEntries entries of unknown format
// (FileId 7, read by no one), then one stored entry, CHANGED.TXT, whose data
// "old" lies behind the tables.
std::string ManyEntriesArchive(std::size_t& tablesSize) {
    std::string tables = test::BigEndianLong(1) + std::string(12, '\0') + "\x01.";
    tables += test::BigEndianLong(ManyEntries + 1) + std::string(12, '\0');
    for (int i = 0; i < ManyEntries; ++i) {
        std::string name = "U" + std::to_string(1000000 + i);
        tables +=
            static_cast<char>(name.size()) + name + test::BigEndianLong(7) + std::string(12, '\0');
    }
    tablesSize = tables.size() + 12 + 16;
    tables +=
        "\x0B"
        "CHANGED.TXT" +
        test::BigEndianLong(32) + test::BigEndianLong(static_cast<std::int32_t>(tablesSize)) +
        test::BigEndianLong(3) + test::BigEndianLong(0);
    return tables + "old";
}

TEST(MemoryFollowsTheTables, PatchingAnOriginalOfManyEntries) {
    KALDEREX_SKIP_ON(Windows, "the peak resident size is Wine's");
    KALDEREX_SKIP_ON(Web, "the peak resident size is node's");
    test::PackScratch scratch;
    std::size_t tablesSize = 0;
    scratch.Original = ManyEntriesArchive(tablesSize);
    test::WriteFile(scratch.Scratch / "ORIG.ARC", scratch.Original);
    fs::create_directory(scratch.Folder());
    test::WriteFile(scratch.Folder() + "/CHANGED.TXT", "new!");
    const test::RunResult run = test::PatchRun(scratch);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Output,
              ".\\CHANGED.TXT: stored, 4 bytes\n1 entry replaced, 300000 kept, 0 files left out\n");
    // The original with the entry's FileOffset and FileSize rewritten and
    // its new data behind the original's last byte.
    std::string expected = scratch.Original + "new!";
    expected.replace(tablesSize - 12, 8,
                     test::BigEndianLong(static_cast<std::int32_t>(scratch.Original.size())) +
                         test::BigEndianLong(4));
    EXPECT_TRUE(scratch.New() == expected);
    // A sanitizer's own memory is far more than the bound; the run is checked all the same.
    if (!Sanitized) {
        EXPECT_LE(run.PeakResidentBytes, MemoryBound(tablesSize));
    }
}

TEST(MemoryFollowsTheTables, AFreshArchiveOfManyFiles) {
    KALDEREX_SKIP_ON(Windows, "the peak resident size is Wine's");
    KALDEREX_SKIP_ON(Web, "the peak resident size is node's");
    if (Sanitized) GTEST_SKIP() << "a sanitizer maps far more than the bound";
    test::PackScratch scratch;
    // Empty files with long names, in 100 directories.
    const std::string tail(52, 'x');
    for (int d = 0; d < 100; ++d)
        fs::create_directories(scratch.Folder() + "/D" + std::to_string(d));
    for (int i = 0; i < ManyEntries; ++i) {
        test::WriteFile(scratch.Folder() + "/D" + std::to_string(i % 100) + "/F" +
                            std::to_string(1000000 + i) + tail,
                        "");
    }
    test::RunOptions options;
    options.TimeoutSeconds = 300;
    const test::RunResult run = test::FreshRun(scratch, {}, options);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_TRUE(run.Output.ends_with("\n300000 entries written, 0 kept, 0 files left out\n"));
    // Empty files are stored: the archive is its tables.
    const std::uint64_t tablesSize = fs::file_size(scratch.Scratch / "NEW.ARC");
    // The header, "." and its empty block, D0 to D99 with their blocks, the
    // entries.
    EXPECT_EQ(tablesSize, 16 + 2 + 16 + (10 * 3 + 90 * 4) + 100 * 16 + ManyEntries * (17 + 60));
    EXPECT_LE(run.PeakResidentBytes, MemoryBound(tablesSize));
}

}  // namespace
}  // namespace kalderex
