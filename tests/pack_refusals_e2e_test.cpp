// What kalderex-pack refuses: each case says why on standard error in one
// line, ends with 2, and leaves NEW.ARC as it was and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/archive_builder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::OneDirectory;
using test::Stored;

struct RefusalCase {
    const char* What;
    // Sets up the scratch folder (ORIG.ARC, work and what else the case
    // needs) and gives the arguments.
    std::function<std::vector<std::string>(test::PackScratch&)> Prepare;
    std::string Errors;
    int ExitStatus = 2;
    const char* NotOnWindows = nullptr;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.What; }

const std::vector<std::string> Patch = {"ORIG.ARC", "work", "NEW.ARC"};
const std::vector<std::string> Fresh = {"work", "NEW.ARC"};

const std::string Two = OneDirectory(".", {Stored("A.TXT", "alpha"), Stored("B.TXT", "beta")});

// An original that kalderex does not extract to the end: written as it is,
// beside an empty folder.
std::function<std::vector<std::string>(test::PackScratch&)> Broken(std::string archive) {
    return [archive](test::PackScratch& s) {
        s.Original = archive;
        test::WriteFile(s.Scratch / "ORIG.ARC", archive);
        fs::create_directory(s.Folder());
        return Patch;
    };
}

// An extraction of Two with the folder then changed.
std::function<std::vector<std::string>(test::PackScratch&)> Changed(
    std::function<std::vector<std::string>(test::PackScratch&)> change) {
    return [change](test::PackScratch& s) {
        test::ExtractOriginal(s, Two);
        return change(s);
    };
}

// A folder for the fresh form holding one file at the path.
std::function<std::vector<std::string>(test::PackScratch&)> FreshWith(std::string path) {
    return [path](test::PackScratch& s) {
        fs::create_directories(fs::path(s.Folder() + "/" + path).parent_path());
        test::WriteFile(s.Folder() + "/" + path, "x");
        return Fresh;
    };
}

const std::string LongDirectory(200, 'D');
const std::string LongName(60, 'N');

std::vector<RefusalCase> Cases() {
    return {
        {"an original that does not exist",
         [](test::PackScratch& s) {
             fs::create_directory(s.Folder());
             return std::vector<std::string>{"MISSING.ARC", "work", "NEW.ARC"};
         },
         "kalderex-pack: cannot open the original archive: MISSING.ARC (file not found)\n"},
        {"an original cut inside its tables", Broken(Two.substr(0, 45)),
         "kalderex-pack: original archive: the archive's tables end early or cannot be read at "
         "position 45 (ReadByte, the file ended early)\n"},
        {"an original whose data runs past its end",
         Broken(OneDirectory(".", {test::At(Stored("A.TXT", "alpha"), 5000)})),
         "kalderex-pack: original archive: entry .\\A.TXT: its data at position 5000 runs past "
         "the end of the archive at position 5000\n"},
        {"an original with a path kalderex refuses",
         Broken(OneDirectory("..\\UP", {Stored("A.TXT", "alpha")})),
         "kalderex-pack: original archive: kalderex would refuse the path of entry "
         "..\\UP\\A.TXT\n"},
        {"a field to rewrite inside a kept entry's data",
         [](test::PackScratch& s) {
             // B.TXT's data is A.TXT's FileOffset and FileSize, in the table.
             test::ExtractOriginal(
                 s, OneDirectory(".", {Stored("A.TXT", "alpha"),
                                       test::At(test::Sized(Stored("B.TXT", ""), 8), 44)}));
             test::WriteFile(s.Folder() + "/A.TXT", "ALPHA");
             return Patch;
         },
         "kalderex-pack: the data of kept entry .\\B.TXT covers fields of changed entry .\\A.TXT "
         "that would be rewritten\n"},
        {"NEW.ARC that is the original through a link", Changed([](test::PackScratch& s) {
             fs::create_symlink("ORIG.ARC", s.Scratch / "NEW.ARC");
             return Patch;
         }),
         "kalderex-pack: the new archive is the original archive: NEW.ARC\n", 2,
         "Wine shows symbolic links as files"},
        {"NEW.ARC that is the original under another name", Changed([](test::PackScratch& s) {
             fs::create_hard_link(s.Scratch / "ORIG.ARC", s.Scratch / "NEW.ARC");
             return Patch;
         }),
         "kalderex-pack: the new archive is the original archive: NEW.ARC\n"},
        {"NEW.ARC inside the folder", Changed([](test::PackScratch&) {
             return std::vector<std::string>{"ORIG.ARC", "work", "./work/NEW.ARC"};
         }),
         "kalderex-pack: the new archive would lie inside the folder it packs: ./work/NEW.ARC\n"},
        {"NEW.ARC inside the folder through a link", Changed([](test::PackScratch& s) {
             fs::create_directory(s.Folder() + "/SUB");
             fs::create_directory_symlink("work/SUB", s.Scratch / "ALIAS");
             return std::vector<std::string>{"ORIG.ARC", "work", "ALIAS/NEW.ARC"};
         }),
         "kalderex-pack: the new archive would lie inside the folder it packs: ALIAS/NEW.ARC\n", 2,
         "Wine shows symbolic links as files"},
        {"a name with no code page 437 form", FreshWith("\xE5\x90\x8D.TXT"),
         "kalderex-pack: name with a character that code page 437 cannot hold: \xE5\x90\x8D.TXT\n"},
        {"a name with a control character",
         FreshWith("A\x01"
                   "B"),
         "kalderex-pack: name with a character that code page 437 cannot hold: A\xE2\x98\xBA"
         "B\n",
         2, "Windows names hold no control characters"},
        {"a name with the glyph of a control byte",
         FreshWith("A\xE2\x98\xBA"
                   "B"),
         "kalderex-pack: name with a character that code page 437 cannot hold: A\xE2\x98\xBA"
         "B\n"},
        {"a name with a colon", FreshWith("A:B"),
         "kalderex-pack: name with a backslash or a colon: A:B\n", 2,
         "Windows names hold no colon"},
        {"a name with a backslash", FreshWith("A\\B"),
         "kalderex-pack: name with a backslash or a colon: A\\B\n", 2,
         "a backslash separates levels on Windows"},
        {"a path over 255 bytes as DOS text", FreshWith(LongDirectory + "/" + LongName),
         "kalderex-pack: path longer than 255 bytes as DOS text: " + LongDirectory + "/" +
             LongName + "\n"},
        {"a file of 2^31 bytes",
         [](test::PackScratch& s) {
             fs::create_directory(s.Folder());
             test::WriteFile(s.Folder() + "/BIG", "");
             fs::resize_file(s.Folder() + "/BIG", std::uintmax_t{1} << 31);
             return Fresh;
         },
         "kalderex-pack: file of 2^31 bytes or more, too large for an entry: BIG\n"},
    };
}

// Every name below the folder with its size (a listing that does not read
// the sparse 2 GiB file).
std::map<std::string, std::uintmax_t> Sizes(const std::string& root) {
    std::map<std::string, std::uintmax_t> sizes;
    std::error_code error;
    for (const auto& item : fs::recursive_directory_iterator(root, error)) {
        sizes[item.path().string()] =
            item.is_regular_file(error) && !item.is_symlink(error) ? item.file_size(error) : 0;
    }
    return sizes;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SayWhyAndWriteNothing) {
    const RefusalCase& c = GetParam();
    if (c.NotOnWindows != nullptr) KALDEREX_SKIP_ON(Windows, c.NotOnWindows);
    test::PackScratch scratch;
    const std::vector<std::string> arguments = c.Prepare(scratch);
    const std::set<std::string> before = test::ScratchNames(scratch);
    const std::map<std::string, std::uintmax_t> folder = Sizes(scratch.Folder());
    const test::RunResult run = test::RunPack(scratch.Scratch.Path(), arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(run.Output, "");
    // No NEW.ARC, no temporary file; the original and the folder as they were.
    EXPECT_EQ(test::ScratchNames(scratch), before);
    EXPECT_EQ(Sizes(scratch.Folder()), folder);
    if (!scratch.Original.empty()) {
        EXPECT_TRUE(test::ReadFile(scratch.Scratch / "ORIG.ARC") == scratch.Original);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, testing::ValuesIn(Cases()));

// A run that ends early leaves the NEW.ARC that was there, and no
// temporary file: a full disk (a file-size limit, which fails a write as a
// full disk does), SIGTERM, SIGHUP and Ctrl-C while the archive is written.
struct EarlyEnd {
    const char* What;
    int Signal;  // 0: a file-size limit
    int ExitStatus;
    std::string Errors;
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.What; }

class EarlyEnds : public testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEnds, LeaveNewArcAsItWas) {
    const EarlyEnd& c = GetParam();
    // Under Wine a POSIX SIGINT reaches the program as Ctrl-C.
    if (c.Signal != SIGINT) KALDEREX_SKIP_ON(Windows, "file-size limits and POSIX signals");
    test::PackScratch scratch;
    fs::create_directory(scratch.Folder());
    // Many files of bytes that do not compress: the archive is written
    // batch by batch, so the temporary file grows soon after the start and
    // for a while after that, however fast the encoder is.
    std::uint32_t state = 1;
    for (int i = 0; i < 64; ++i) {
        std::string noise(std::size_t{256} << 10, '\0');
        for (char& b : noise) b = static_cast<char>((state = state * 1103515245 + 12345) >> 23);
        test::WriteFile(scratch.Folder() + "/NOISE" + std::to_string(i), noise);
    }
    test::WriteFile(scratch.Scratch / "NEW.ARC", "old");
    test::RunOptions options;
    options.TimeoutSeconds = 180;
    if (c.Signal == 0) {
        options.FileSizeLimit = 1 << 20;
    } else {
        const std::string directory = scratch.Scratch.Path();
        const int signal = c.Signal;
        // Once the temporary file exists and grows, the signal comes.
        options.During = [directory, signal](int pid, int) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (std::chrono::steady_clock::now() < deadline) {
                for (const auto& item : fs::directory_iterator(directory)) {
                    std::error_code error;
                    if (item.path().filename().string().rfind(".NEW.ARC.", 0) == 0 &&
                        fs::file_size(item.path(), error) > 0) {
                        ::kill(pid, signal);
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        };
    }
    const test::RunResult run = test::FreshRun(scratch, {"--threads", "1"}, options);
    // Windows has no signal to end by: 255, as kalderex ends there.
    EXPECT_EQ(run.ExitStatus, test::TestedHost() == test::ToolHost::Windows ? 255 : c.ExitStatus);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "work"}));
    EXPECT_TRUE(scratch.New() == "old");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EarlyEnds,
    testing::Values(
        EarlyEnd{
            "a full disk", 0, 2,
            "kalderex-pack: cannot write the new archive beside: NEW.ARC (the disk is full)\n"},
        EarlyEnd{"SIGTERM", SIGTERM, 128 + SIGTERM, ""},
        EarlyEnd{"SIGHUP", SIGHUP, 128 + SIGHUP, ""},
        EarlyEnd{"Ctrl-C", SIGINT, 128 + SIGINT, ""}));

TEST(PackUsage, MistakesGiveTheHintAndTwo) {
    test::TempDir scratch;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"ONE"}, {"A", "B", "C", "D"}, {"-x", "A", "B"}}) {
        const test::RunResult run = test::RunPack(scratch.Path(), arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Output, "");
        const std::string hint =
            " (usage: kalderex-pack [--threads N] [ORIGINAL.ARC] FOLDER NEW.ARC; --help for "
            "more)\n";
        ASSERT_GT(run.Errors.size(), hint.size());
        EXPECT_EQ(run.Errors.substr(0, 15), "kalderex-pack: ");
        EXPECT_EQ(run.Errors.substr(run.Errors.size() - hint.size()), hint);
        EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1);
    }
    EXPECT_TRUE(test::ListTree(scratch.Path()).empty());
}

TEST(PackUsage, HelpAndVersionGoToStandardOutput) {
    test::TempDir scratch;
    const test::RunResult help = test::RunPack(scratch.Path(), {"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_EQ(help.Output.substr(0, 62),
              "usage: kalderex-pack [--threads N] ORIGINAL.ARC FOLDER NEW.ARC");
    const test::RunResult version = test::RunPack(scratch.Path(), {"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Output.substr(0, 14), "kalderex-pack ");
}

}  // namespace
}  // namespace kalderex
