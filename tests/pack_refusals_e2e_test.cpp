// What kalderex-pack refuses: each case says why on standard error in one
// line, ends with 2, and leaves NEW.ARC as it was and no temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/archive_builder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::OneDirectory;
using test::Stored;

// One row of the table that Refusals runs. The rows are filled by position, so a new field belongs
// at the end, and a row that gives NotOnWindows has to spell out the exit status 2 before it.
struct RefusalCase {
    const char* What;
    // Sets up the scratch folder (ORIG.ARC, work and what else the case
    // needs) and gives the arguments.
    std::function<std::vector<std::string>(test::PackScratch&)> Prepare;
    // The whole of standard error, final newline included; it is compared for equality, so a
    // second line or a changed word fails the case.
    std::string Errors;
    int ExitStatus = 2;
    // The reason shown when the case is skipped on Windows; null means that it runs there too.
    const char* NotOnWindows = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes, so it has to stay in the namespace of RefusalCase.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.What; }

// The operands of the two forms: with an original to patch, and without one. The names are
// relative to the scratch folder that RunPack is given, and the tool's messages repeat them as
// typed.
const std::vector<std::string> Patch = {"ORIG.ARC", "work", "NEW.ARC"};
const std::vector<std::string> Fresh = {"work", "NEW.ARC"};

const std::string Two = OneDirectory(".", {Stored("A.TXT", "alpha"), Stored("B.TXT", "beta")});

// An original that kalderex does not extract to the end: written as it is,
// beside an empty folder.
std::function<std::vector<std::string>(test::PackScratch&)> Broken(std::string archive) {
    // The archive is captured by value, because the closure runs long after Broken has returned.
    // Setting Original makes the test compare ORIG.ARC with these bytes at the end, and the empty
    // folder makes sure that a missing folder is not what gets refused.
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
    // The extraction comes first, so that the change can link to ORIG.ARC or add to the folder;
    // the change also picks the arguments.
    return [change](test::PackScratch& s) {
        test::ExtractOriginal(s, Two);
        return change(s);
    };
}

// A folder for the fresh form holding one file at the path.
std::function<std::vector<std::string>(test::PackScratch&)> FreshWith(std::string path) {
    // Creating the parent path makes the folder itself for a plain name, and the directories
    // between for a path such as D.../N.... No ORIG.ARC is made and Original is left alone, so the
    // test has no original to compare.
    return [path](test::PackScratch& s) {
        fs::create_directories(fs::path(s.Folder() + "/" + path).parent_path());
        test::WriteFile(s.Folder() + "/" + path, "x");
        return Fresh;
    };
}

// Together 200 + 1 + 60 = 261 bytes, over the limit of 255, while each part alone is short enough
// for common file systems to accept as a name.
const std::string LongDirectory(200, 'D');
const std::string LongName(60, 'N');

// An extraction of Two, with something put at NEW.ARC.
std::function<std::vector<std::string>(test::PackScratch&)> AtNewArc(
    std::function<void(const std::string& path)> put, std::vector<std::string> arguments = Patch) {
    // What put makes is there before the test takes its listing, so it counts as part of the state
    // that must survive the run.
    return [put, arguments](test::PackScratch& s) {
        test::ExtractOriginal(s, Two);
        put(s.Scratch / "NEW.ARC");
        return arguments;
    };
}

// ASSERT_EQ needs a function that returns void, and on failure it leaves just this function: the
// caller goes on, and the case then fails on the tool's message.
void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }

// Builds the table. Each row should hold a single mistake, since the expected text names one
// reason. Positions in the messages follow from the archive built: Two.substr(0, 45) keeps bytes 0
// to 44, so the tables end at position 45. The closures do nothing until the test calls Prepare
// with its own scratch folder.
std::vector<RefusalCase> Cases() {
    return {
        {"an original that does not exist",
         [](test::PackScratch& s) {
             // The folder exists, so the missing original is the one thing to complain about.
             fs::create_directory(s.Folder());
             return std::vector<std::string>{"MISSING.ARC", "work", "NEW.ARC"};
         },
         "kalderex-pack: cannot open the original archive: MISSING.ARC (file not found)\n"},
        {"an original cut inside its tables", Broken(Two.substr(0, 45)),
         "kalderex-pack: original archive: the archive's tables end early, at position 45\n"},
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
             // ALPHA is as long as alpha but differs in its bytes, which makes A.TXT the changed
             // entry while B.TXT is kept. B.TXT's 8 bytes of data at position 44 cover positions
             // 44 to 51, so rewriting A.TXT's fields there would alter the data of an entry that
             // must stay as it is.
             test::WriteFile(s.Folder() + "/A.TXT", "ALPHA");
             return Patch;
         },
         "kalderex-pack: the data of kept entry .\\B.TXT covers fields of changed entry .\\A.TXT "
         "that would be rewritten\n"},
        {"NEW.ARC that is the original through a link", Changed([](test::PackScratch& s) {
             // The target is relative to the link's own directory, so it leads to the ORIG.ARC
             // beside it.
             fs::create_symlink("ORIG.ARC", s.Scratch / "NEW.ARC");
             return Patch;
         }),
         "kalderex-pack: the new archive is the original archive: NEW.ARC\n", 2,
         "Wine shows symbolic links as files"},
        {"NEW.ARC that is the original under another name", Changed([](test::PackScratch& s) {
             // A hard link has no target to resolve: both names are equal owners of one file, so
             // comparing paths, even resolved ones, would not show that they are the same.
             fs::create_hard_link(s.Scratch / "ORIG.ARC", s.Scratch / "NEW.ARC");
             return Patch;
         }),
         "kalderex-pack: the new archive is the original archive: NEW.ARC\n"},
        {"NEW.ARC inside the folder", Changed([](test::PackScratch&) {
             // The leading ./ keeps a plain comparison with the prefix work/ from being enough,
             // and the message has to show the path as it was typed.
             return std::vector<std::string>{"ORIG.ARC", "work", "./work/NEW.ARC"};
         }),
         "kalderex-pack: the new archive would lie inside the folder it packs: ./work/NEW.ARC\n"},
        {"NEW.ARC inside the folder through a link", Changed([](test::PackScratch& s) {
             fs::create_directory(s.Folder() + "/SUB");
             // ALIAS/NEW.ARC does not mention work at all; it lies inside the folder only once the
             // link is resolved. SUB is made first so that the link leads somewhere.
             fs::create_directory_symlink("work/SUB", s.Scratch / "ALIAS");
             return std::vector<std::string>{"ORIG.ARC", "work", "ALIAS/NEW.ARC"};
         }),
         "kalderex-pack: the new archive would lie inside the folder it packs: ALIAS/NEW.ARC\n", 2,
         "Wine shows symbolic links as files"},
        {"a FIFO at NEW.ARC", AtNewArc(MakeFifo), "kalderex-pack: NEW.ARC is a FIFO, not a file\n",
         2, "FIFOs"},
        {"a link to a FIFO at NEW.ARC", AtNewArc([](const std::string& path) {
             // The link leads to a FIFO beside it, yet the expected message names NEW.ARC, the
             // path given, and not the target.
             MakeFifo(path + ".FIFO");
             fs::create_symlink("NEW.ARC.FIFO", path);
         }),
         "kalderex-pack: NEW.ARC is a FIFO, not a file\n", 2, "FIFOs"},
        {"a folder at NEW.ARC",
         AtNewArc([](const std::string& path) { fs::create_directory(path); }),
         "kalderex-pack: NEW.ARC is a folder, not a file\n"},
        {"an existing NEW.ARC in the fresh form",
         AtNewArc([](const std::string& path) { test::WriteFile(path, "mine"); }, Fresh),
         "kalderex-pack: NEW.ARC exists; give --force to replace it, or patch it: kalderex-pack "
         "NEW.ARC FOLDER NEW.ARC\n"},
        {"a FIFO at NEW.ARC in the fresh form with --force",
         AtNewArc(MakeFifo, {"--force", "work", "NEW.ARC"}),
         "kalderex-pack: NEW.ARC is a FIFO, not a file\n", 2, "FIFOs"},
        {"an original that holds no entries",
         Broken(test::Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52")),
         "kalderex-pack: ORIG.ARC holds no entries: is it an archive of the game? (the fresh form "
         "makes a new archive)\n"},
        {"an original with an entry below the log's name",
         Broken(OneDirectory("KALDEREX.LOG", {Stored("A.TXT", "alpha")})),
         "kalderex-pack: original archive: kalderex would refuse the path of entry "
         "KALDEREX.LOG\\A.TXT\n"},
        {"a folder as the original (the operands swapped)", Changed([](test::PackScratch&) {
             return std::vector<std::string>{"work", "ORIG.ARC", "NEW.ARC"};
         }),
         "kalderex-pack: work is a folder, not an archive\n"},
        {"a file as the folder", Changed([](test::PackScratch&) {
             // ORIG.ARC is a good original here, so the refusal can come only from its second use,
             // as the folder.
             return std::vector<std::string>{"ORIG.ARC", "ORIG.ARC", "NEW.ARC"};
         }),
         "kalderex-pack: ORIG.ARC is not a folder\n"},
        {"two directories with one DOS name",
         [](test::PackScratch& s) {
             // Composed and decomposed, both code page 437's 0x8E.
             fs::create_directories(s.Folder() + "/\xC3\x84");
             // The two names differ in bytes, so both directories can exist side by side. In byte
             // order this one comes first (0x41 before 0xC3), and the message names the other,
             // composed one.
             fs::create_directories(s.Folder() + "/A\xCC\x88");
             return Fresh;
         },
         "kalderex-pack: \xC3\x84: another directory has the same DOS name\n"},
        {"a name with no code page 437 form", FreshWith("\xE5\x90\x8D.TXT"),
         "kalderex-pack: \xE5\x90\x8D.TXT: '\xE5\x90\x8D' (U+540D) has no code page 437 form\n"},
        {"a name with a control character",
         FreshWith("A\x01"
                   "B"),
         "kalderex-pack: A\xE2\x98\xBA"
         "B: (U+0001) has no code page 437 form\n",
         2, "Windows names hold no control characters"},
        {"a name with the glyph of a control byte",
         FreshWith("A\xE2\x98\xBA"
                   "B"),
         "kalderex-pack: A\xE2\x98\xBA"
         "B: '\xE2\x98\xBA' (U+263A) has no code page 437 form\n"},
        {"a name with a colon", FreshWith("A:B"),
         "kalderex-pack: A:B: a backslash or a colon in a name is a separator or a drive to "
         "kalderex\n",
         2, "Windows names hold no colon"},
        {"a name with a backslash", FreshWith("A\\B"),
         "kalderex-pack: A\\B: a backslash or a colon in a name is a separator or a drive to "
         "kalderex\n",
         2, "a backslash separates levels on Windows"},
        {"a path over 255 bytes as DOS text", FreshWith(LongDirectory + "/" + LongName),
         "kalderex-pack: " + test::ShownPath(LongDirectory + "/" + LongName) +
             ": longer than 255 bytes as DOS text\n"},
        {"a file of 2^31 bytes",
         [](test::PackScratch& s) {
             fs::create_directory(s.Folder());
             test::WriteFile(s.Folder() + "/BIG", "");
             // Growing the empty file writes no data, so it stays sparse where the file system
             // allows that. 2^31 is 2147483648, one more than a signed 32-bit number holds; the
             // shift is done in uintmax_t because an int could not hold the result.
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
    // With the error code a root that cannot be opened gives an empty map instead of an exception.
    // Links to directories are listed but not entered, which is the iterator's default.
    for (const auto& item : fs::recursive_directory_iterator(root, error)) {
        // Directories, links and special files count as 0. The test for a link is needed because
        // is_regular_file follows links and would report the target's size.
        sizes[item.path().string()] =
            item.is_regular_file(error) && !item.is_symlink(error) ? item.file_size(error) : 0;
    }
    return sizes;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

// Prepares one case, records the state, runs the tool once and checks that the state is the same.
// The order matters: the records are taken after Prepare, so that what the case itself put there
// is not mistaken for something the tool wrote.
TEST_P(Refusals, SayWhyAndWriteNothing) {
    const RefusalCase& c = GetParam();
    // This stands before Prepare, which would try to make things that Windows does not have.
    if (c.NotOnWindows != nullptr) KALDEREX_SKIP_ON(Windows, c.NotOnWindows);
    test::PackScratch scratch;
    const std::vector<std::string> arguments = c.Prepare(scratch);
    const std::set<std::string> before = test::ScratchNames(scratch);
    const std::map<std::string, std::uintmax_t> folder = Sizes(scratch.Folder());
    // is_regular_file follows links, so a NEW.ARC that links to the original is read and compared
    // too. A folder or a FIFO gives false and is not read; opening a FIFO without a writer would
    // block the test.
    const bool newArc = fs::is_regular_file(scratch.Scratch / "NEW.ARC");
    const std::string newBefore = newArc ? scratch.New() : "";
    const test::RunResult run = test::RunPack(scratch.Scratch.Path(), arguments);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(run.Output, "");
    // No NEW.ARC, no temporary file; the original and the folder as they were.
    EXPECT_EQ(test::ScratchNames(scratch), before);
    EXPECT_EQ(Sizes(scratch.Folder()), folder);
    if (newArc) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole archives.
        EXPECT_TRUE(scratch.New() == newBefore);
    }
    // Original is empty when the case set up no original, and then there may be no ORIG.ARC to
    // read.
    if (!scratch.Original.empty()) {
        EXPECT_TRUE(test::ReadFile(scratch.Scratch / "ORIG.ARC") == scratch.Original);
    }
}

// GoogleTest numbers the cases by their place in the table, so inserting a row shifts the numbers
// in the names of those after it.
INSTANTIATE_TEST_SUITE_P(Table, Refusals, testing::ValuesIn(Cases()));

// What only a private mount namespace lets a test make: a device node at
// NEW.ARC (on a tmpfs of the namespace's own, never the machine's /dev),
// and NEW.ARC's directory mounted inside the folder. The shell that sets
// them up runs kalderex-pack in the namespace, then lists DEV and OUT
// there into AFTER (and says whether the device node is still one).
struct MountedCase {
    const char* What;
    std::string Setup;  // shell commands, run in the scratch folder
    std::vector<std::string> Arguments;
    std::string Errors;
    // The text of AFTER: the listing of DEV, an empty line, the listing of OUT, then the line
    // "device" if DEV/NEW.ARC is still a character device.
    std::string After;
};

void PrintTo(const MountedCase& c, std::ostream* os) { *os << c.What; }

// Tries the same unshare call on the command true. It fails where the program is missing or the
// user may not make mount namespaces, and the tests are then skipped rather than failed.
bool PrivateMountsWork() {
    return std::system("unshare --mount --propagation private true >/dev/null 2>&1") == 0;
}

class InAPrivateMountNamespace : public testing::TestWithParam<MountedCase> {};

TEST_P(InAPrivateMountNamespace, NewArcIsRefusedAndNothingChanges) {
    KALDEREX_SKIP_ON(Windows, "mount namespaces and device nodes");
    if (!PrivateMountsWork()) GTEST_SKIP() << "no private mount namespace here";
    const MountedCase& c = GetParam();
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Two);
    // SUB and DEV have to exist beforehand because a mount needs a directory to sit on. DEV and
    // OUT are made for every case, since the script lists both.
    fs::create_directories(scratch.Folder() + "/SUB");
    fs::create_directory(scratch.Scratch / "DEV");
    fs::create_directory(scratch.Scratch / "OUT");
    test::RunOptions options;
    // The prefix goes before the tool's command line, so sh -c receives the tool as $0 and its
    // arguments as "$@". A failed setup exits with 99, which cannot pass for the expected 2. The
    // tool's status is saved at once because ls and the device test overwrite $?. The listing has
    // to happen inside the script: the mounts vanish with the namespace, and outside it DEV is
    // just an empty folder.
    options.Prefix = {"unshare",
                      "--mount",
                      "--propagation",
                      "private",
                      "sh",
                      "-c",
                      c.Setup + " || exit 99; \"$0\" \"$@\"; status=$?; ls -A DEV OUT >AFTER; " +
                          "[ -c DEV/NEW.ARC ] && echo device >>AFTER; exit $status"};
    const test::RunResult run = test::RunPack(scratch.Scratch.Path(), c.Arguments, options);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(test::ReadFile(scratch.Scratch / "AFTER"), c.After);
    EXPECT_TRUE(test::ReadFile(scratch.Scratch / "ORIG.ARC") == scratch.Original);
    // The run itself adds AFTER, and one setup adds LINK, so the names are not compared with an
    // earlier listing; instead no name may begin with a dot. Inside DEV and OUT, ls -A shows such
    // names as well.
    for (const std::string& name : test::ScratchNames(scratch)) EXPECT_NE(name[0], '.') << name;
}

// In the last case OUT is bound onto work/SUB, so OUT/NEW.ARC and work/SUB/NEW.ARC are one place,
// although the path given holds neither the folder's name nor a link.
INSTANTIATE_TEST_SUITE_P(
    Table, InAPrivateMountNamespace,
    testing::Values(
        MountedCase{"a device at NEW.ARC",
                    "mount -t tmpfs none DEV && mknod DEV/NEW.ARC c 1 3",
                    {"ORIG.ARC", "work", "DEV/NEW.ARC"},
                    "kalderex-pack: DEV/NEW.ARC is a device, not a file\n",
                    "DEV:\nNEW.ARC\n\nOUT:\ndevice\n"},
        MountedCase{"a link to a device at NEW.ARC",
                    "mount -t tmpfs none DEV && mknod DEV/NEW.ARC c 1 3 && ln -s DEV/NEW.ARC LINK",
                    {"--force", "work", "LINK"},
                    "kalderex-pack: LINK is a device, not a file\n",
                    "DEV:\nNEW.ARC\n\nOUT:\ndevice\n"},
        MountedCase{"NEW.ARC's directory mounted inside the folder",
                    "mount --bind OUT work/SUB",
                    {"work", "OUT/NEW.ARC"},
                    "kalderex-pack: the new archive would lie inside the folder it packs: "
                    "OUT/NEW.ARC\n",
                    "DEV:\n\nOUT:\n"}));

// On Windows a device is a name: NUL (with any extension, in any folder)
// is the null device, refused as NEW.ARC as a device node is elsewhere.
TEST(PackTarget, AWindowsDeviceNameIsADevice) {
    if (test::TestedHost() != test::ToolHost::Windows) GTEST_SKIP() << "a Windows name";
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, Two);
    // A bare name, one in lower case with an extension, and one reached through a folder; each
    // must be recognised and shown as typed.
    for (const char* device : {"NUL", "nul.arc", "work/../COM1.ARC"}) {
        const test::RunResult run =
            test::RunPack(scratch.Scratch.Path(), {"ORIG.ARC", "work", device});
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Errors,
                  "kalderex-pack: " + std::string(device) + " is a device, not a file\n");
    }
    // Checked once after all three runs: a file made by any of them would still be listed.
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"ORIG.ARC", "work"}));
}

TEST(PackUsage, MistakesGiveTheHintAndTwo) {
    test::TempDir scratch;
    // Too few operands twice, too many once, and an unknown option with an otherwise acceptable
    // number of operands.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"ONE"}, {"A", "B", "C", "D"}, {"-x", "A", "B"}}) {
        const test::RunResult run = test::RunPack(scratch.Path(), arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Output, "");
        const std::string hint =
            " (usage: kalderex-pack [OPTIONS] [ORIGINAL.ARC] FOLDER NEW.ARC, or --list or --test "
            "ARCHIVE; --help for more)\n";
        // This has to be an ASSERT: if Errors were shorter than the hint, the subtraction below
        // would wrap around and substr would throw. Strictly greater, because a reason must stand
        // before the hint.
        ASSERT_GT(run.Errors.size(), hint.size());
        EXPECT_EQ(run.Errors.substr(0, 15), "kalderex-pack: ");
        EXPECT_EQ(run.Errors.substr(run.Errors.size() - hint.size()), hint);
        // The first newline is the last character, so the message is exactly one line.
        EXPECT_EQ(run.Errors.find('\n'), run.Errors.size() - 1);
    }
    EXPECT_TRUE(test::ListTree(scratch.Path()).empty());
}

TEST(PackUsage, HelpAndVersionGoToStandardOutput) {
    test::TempDir scratch;
    const test::RunResult help = test::RunPack(scratch.Path(), {"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    // 59 is the length of the expected line with its newline; the rest of the help is left
    // unchecked. If the output is shorter, substr returns what there is and the comparison fails
    // without an exception.
    EXPECT_EQ(help.Output.substr(0, 59),
              "usage: kalderex-pack [OPTIONS] ORIGINAL.ARC FOLDER NEW.ARC\n");
    const test::RunResult version = test::RunPack(scratch.Path(), {"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    // Compares the 14 characters of the name and its space, so that a new version number does not
    // break the test.
    EXPECT_EQ(version.Output.substr(0, 14), "kalderex-pack ");
}

}  // namespace
}  // namespace kalderex
