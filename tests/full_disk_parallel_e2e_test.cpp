// A disk that fills during the run, with the workers the tool starts and
// pinned to one processor. On a small tmpfs the two runs end at the same
// entry with the same partial file, console, log and status. On ext4 the
// point where a disk fills moves by an entry or two between two runs on one
// processor already (its free-space counters are kept per processor, and
// blocks are reserved as files are written): there the run with workers
// must end as some run on one processor can, with a full disk a few entries
// from where the pinned run ended, every file reported whole and no file of
// an entry not reported. The disk is mounted in a mount namespace of the
// run's own (unshare), a small ext4 image on a loop device or a tmpfs, so
// nothing of the machine's is touched; the tree is copied out of it before
// the namespace goes.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"
#include "support/tool_watch.h"

namespace kalderex {
namespace {

using namespace test;
namespace fs = std::filesystem;

// 3,000 entries of 8,000 bytes in ten directories, every tenth compressed:
// 24 MB, more than any of the disks below holds. Contents[path] is what each
// file holds once its entry is done, in archive order.
struct Filling {
    std::string Archive;
    std::vector<std::pair<std::string, std::string>> Contents;
};

Filling FillingArchive() {
    Filling filling;
    ArchiveLayout layout;
    for (int d = 0; d < 10; ++d) {
        DirectoryLayout block{"D" + std::to_string(d), {}};
        for (int e = 0; e < 300; ++e) {
            const std::string name = "F" + std::to_string(e) + ".BIN";
            std::string content = "#" + std::to_string(d * 300 + e) + "\r\n" + Text(8000);
            content.resize(8000);
            filling.Contents.push_back({block.Name + "/" + name, content});
            if (e % 10 == 3) {
                block.Entries.push_back(Compressed(name, PackStream(content),
                                                   static_cast<std::int32_t>(content.size())));
            } else {
                block.Entries.push_back(Stored(name, content));
            }
        }
        layout.Directories.push_back(std::move(block));
    }
    filling.Archive = BuildArchive(layout);
    return filling;
}

// How many entries a console reports ("Extracting " lines).
std::size_t Reported(const std::string& console) {
    std::size_t count = 0;
    for (std::size_t at = console.find("Extracting D"); at != std::string::npos;
         at = console.find("Extracting D", at + 1))
        ++count;
    return count;
}

enum class Disk { Tmpfs, Ext4, Ext4NoJournal };

struct DiskCase {
    const char* What;
    Disk Kind;
    int SizeMiB;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.What; }

bool Succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The unshare that can mount this disk here, or empty: root mounts a loop
// image in a mount namespace of its own; a tmpfs needs no more than a user
// namespace.
std::vector<std::string> Unshare(Disk kind) {
    if (::geteuid() == 0 && Succeeds("unshare -m true")) return {"unshare", "-m"};
    if (kind == Disk::Tmpfs && Succeeds("unshare -rm true")) return {"unshare", "-rm"};
    return {};
}

struct DiskRun {
    RunResult Result;
    std::string Log;
    Tree Files;
};

// A fresh ext4 image of the size in the scratch folder, with the features
// given to mkfs.ext4 ("^has_journal", "casefold"; none), and the command
// that mounts it at $D.
std::string Ext4Image(const std::string& scratch, int sizeMiB, const std::string& features) {
    const std::string image = scratch + "/disk.img";
    fs::remove(image);
    EXPECT_TRUE(Succeeds("mkfs.ext4 -q -F" + (features.empty() ? "" : " -O " + features) + " '" +
                         image + "' " + std::to_string(sizeMiB) + "M"));
    return "mount -o loop '" + image + "' \"$D\"";
}

// One run of the tool, pinned or not, on the disk that mount (a shell
// command) mounts at $D, a directory of the scratch folder: the archive
// lies outside the disk, the working directory is the disk's "work", which
// setup (a shell command run there, or empty) may prepare. A disk that
// cannot be mounted gives the status 90.
DiskRun RunOnDisk(const std::string& mount, const std::vector<std::string>& unshare,
                  const std::string& scratch, const std::string& pin,
                  const std::string& setup = "") {
    const std::string disk = scratch + "/disk";
    const std::string out = scratch + "/out";
    fs::remove_all(out);
    fs::create_directories(disk);
    fs::create_directories(out);
    // The tool's status passes through; the tree is copied out once it ends.
    const std::string script = "D='" + disk + "'; " + mount +
                               " || exit 90; mkdir \"$D/work\"; cd \"$D/work\"; " +
                               (setup.empty() ? "" : setup + " || exit 91; ") + pin +
                               " \"$@\"; s=$?; cp -a \"$D/work/.\" '" + out + "/'; exit $s";
    RunOptions options;
    options.Prefix = unshare;
    options.Prefix.insert(options.Prefix.end(), {"sh", "-c", script, "sh"});
    options.TimeoutSeconds = 60;
    DiskRun run;
    run.Result = RunKalderex(scratch, {scratch + "/TEST.ARC"}, options);
    run.Log = ReadFile(out + "/KALDEREX.LOG");
    run.Files = ListTree(out);
    run.Files.erase("KALDEREX.LOG");
    return run;
}

class FullDiskWithWorkers : public testing::TestWithParam<DiskCase> {};

TEST_P(FullDiskWithWorkers, EndsWhereOneProcessorEnds) {
    KALDEREX_SKIP_ON(Windows, "mounts a small disk in a mount namespace");
    KALDEREX_SKIP_ON(Web, "mounts a small disk in a mount namespace");
    const DiskCase& c = GetParam();
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> unshare = Unshare(c.Kind);
    if (unshare.empty()) GTEST_SKIP() << "no mount namespace in which this disk can be mounted";
    if (c.Kind != Disk::Tmpfs) {
        if (!Succeeds("command -v mkfs.ext4")) GTEST_SKIP() << "no mkfs.ext4";
        if (!Succeeds("losetup -f")) GTEST_SKIP() << "no free loop device";
    }
    TempDir scratch;
    static const Filling filling = FillingArchive();
    WriteFile(scratch / "TEST.ARC", filling.Archive);
    const auto mount = [&] {
        if (c.Kind == Disk::Tmpfs)
            return "mount -t tmpfs -o size=" + std::to_string(c.SizeMiB) + "m tmpfs \"$D\"";
        return Ext4Image(scratch.Path(), c.SizeMiB,
                         c.Kind == Disk::Ext4NoJournal ? "^has_journal" : "");
    };
    const DiskRun free = RunOnDisk(mount(), unshare, scratch.Path(), "");
    const DiskRun serial = RunOnDisk(mount(), unshare, scratch.Path(), "taskset -c 0");
    if (serial.Result.ExitStatus == 90) GTEST_SKIP() << "the disk cannot be mounted here";

    // The disk fills in the middle: the run ends with a full disk.
    EXPECT_EQ(serial.Result.ExitStatus, 101) << serial.Result.Errors;
    EXPECT_GT(serial.Files.size(), 100u);
    EXPECT_EQ(free.Result.ExitStatus, serial.Result.ExitStatus);
    if (c.Kind != Disk::Tmpfs) {
        // A run on one processor's end, give or take the disk's own spread.
        const std::size_t reported = Reported(free.Result.Output);
        const std::size_t pinned = Reported(serial.Result.Output);
        EXPECT_LE(reported, pinned + 8);
        EXPECT_LE(pinned, reported + 8);
        EXPECT_NE(free.Result.Output.find("Runtime error 101 at "), std::string::npos);
        ASSERT_GT(reported, 0u);
        Tree expected;
        for (int d = 0; d < 10; ++d) expected["D" + std::to_string(d) + "/"] = "";
        for (std::size_t i = 0; i + 1 < reported; ++i)
            expected[filling.Contents[i].first] = filling.Contents[i].second;
        const auto& [lastPath, lastContent] = filling.Contents[reported - 1];
        Tree files = free.Files;
        if (files.contains(lastPath)) {
            EXPECT_TRUE(lastContent.starts_with(files[lastPath])) << lastPath;
            files.erase(lastPath);
        }
        EXPECT_TRUE(files == expected) << files.size() << " files against " << expected.size();
        return;
    }
    EXPECT_TRUE(free.Result.Output == serial.Result.Output)
        << "console ends:\n"
        << free.Result.Output.substr(free.Result.Output.size() - 200) << "\nand\n"
        << serial.Result.Output.substr(serial.Result.Output.size() - 200);
    EXPECT_TRUE(free.Result.Errors == serial.Result.Errors);
    EXPECT_TRUE(free.Log == serial.Log);
    EXPECT_TRUE(free.Files == serial.Files)
        << free.Files.size() << " files against " << serial.Files.size();
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskWithWorkers,
    testing::Values(DiskCase{"Tmpfs12MiB", Disk::Tmpfs, 12},
                    DiskCase{"Tmpfs20MiB", Disk::Tmpfs, 20},
                    DiskCase{"Ext4Of16MiB", Disk::Ext4, 16},
                    DiskCase{"Ext4WithoutAJournalOf16MiB", Disk::Ext4NoJournal, 16}),
    [](const testing::TestParamInfo<DiskCase>& row) { return std::string(row.param.What); });

}  // namespace
}  // namespace kalderex

namespace kalderex {
namespace {

using namespace test;

// A directory that folds case (chattr +F on a file system that can): the
// names of two entries may meet there. Fifty names, each in four spellings
// of case one after the other, run with workers as on one processor: one
// file a name, the last entry's.
TEST(CaseFoldingDirectory, EndsAsOnOneProcessor) {
    KALDEREX_SKIP_ON(Windows, "mounts a small disk in a mount namespace");
    KALDEREX_SKIP_ON(Web, "mounts a small disk in a mount namespace");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    ArchiveLayout layout;
    DirectoryLayout block{"FOLD", {}};
    for (int i = 0; i < 200; ++i) {
        const std::string base = "NAME" + std::to_string(i % 50) + ".TXT";
        std::string name = base;
        if (i / 50 % 2 == 1)
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (i / 50 == 2) name[0] = 'n';
        block.Entries.push_back(Stored(name, "entry " + std::to_string(i) + "\r\n" + Text(3000)));
    }
    layout.Directories.push_back(std::move(block));
    TempDir scratch;
    WriteFile(scratch / "TEST.ARC", BuildArchive(layout));
    // ext4 made with casefold on a loop device, as root; or a tmpfs mounted
    // with casefold (newer kernels), in a user namespace too.
    std::vector<std::string> unshare;
    std::string mount;
    bool ext4 = false;
    if (::geteuid() == 0 && Succeeds("unshare -m true") && Succeeds("command -v mkfs.ext4") &&
        Succeeds("losetup -f")) {
        unshare = {"unshare", "-m"};
        mount = Ext4Image(scratch.Path(), 16, "casefold");
        ext4 = true;
    }
    const std::string folding = "mkdir FOLD && chattr +F FOLD";
    DiskRun probe;
    if (!unshare.empty()) probe = RunOnDisk(mount, unshare, scratch.Path(), "true", folding);
    if (unshare.empty() || probe.Result.ExitStatus != 0) {
        ext4 = false;
        unshare = Unshare(Disk::Tmpfs);
        mount = "mount -t tmpfs -o casefold,size=16m tmpfs \"$D\"";
        if (unshare.empty()) GTEST_SKIP() << "no mount namespace here";
        probe = RunOnDisk(mount, unshare, scratch.Path(), "true", folding);
        if (probe.Result.ExitStatus != 0)
            GTEST_SKIP() << "no file system here folds case (ext4 or tmpfs with casefold)";
    }
    if (ext4) mount = Ext4Image(scratch.Path(), 16, "casefold");
    const DiskRun free = RunOnDisk(mount, unshare, scratch.Path(), "", folding);
    if (ext4) mount = Ext4Image(scratch.Path(), 16, "casefold");
    const DiskRun serial = RunOnDisk(mount, unshare, scratch.Path(), "taskset -c 0", folding);
    EXPECT_EQ(serial.Result.ExitStatus, 0) << serial.Result.Errors;
    EXPECT_EQ(serial.Files.size(), 51u);  // FOLD/ and one file for each name
    EXPECT_EQ(free.Result.ExitStatus, serial.Result.ExitStatus);
    EXPECT_TRUE(free.Result.Output == serial.Result.Output);
    EXPECT_TRUE(free.Log == serial.Log);
    EXPECT_TRUE(free.Files == serial.Files);
}

}  // namespace
}  // namespace kalderex

namespace kalderex {
namespace {

using namespace test;

// A disk with less free than the work ahead may hold (twice the window's
// 64 MiB and 16 MiB) gets no work ahead at all: on a 20 MiB tmpfs every
// file of the run is created by the pass's own thread, none by a worker.
// (LeakSanitizer cannot work under ptrace: a sanitizer build runs without
// it here.)
TEST(NearlyFullDisk, GetsNoWorkAhead) {
    KALDEREX_SKIP_ON(Windows, "mounts a small disk in a mount namespace");
    KALDEREX_SKIP_ON(Web, "mounts a small disk in a mount namespace");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/strace";
    const std::vector<std::string> unshare = Unshare(Disk::Tmpfs);
    if (unshare.empty()) GTEST_SKIP() << "no mount namespace here";
    TempDir scratch;
    ArchiveLayout layout;
    layout.Directories = {{"D", {}}};
    for (int i = 0; i < 500; ++i)
        layout.Directories[0].Entries.push_back(Stored("F" + std::to_string(i), Text(4000)));
    WriteFile(scratch / "TEST.ARC", BuildArchive(layout));
    const std::string trace = scratch / "TRACE";
    const DiskRun run = RunOnDisk(
        "mount -t tmpfs -o size=20m tmpfs \"$D\"", unshare, scratch.Path(),
        "/usr/bin/strace -f -qq -E ASAN_OPTIONS=detect_leaks=0 -e trace=openat -o '" + trace + "'");
    if (run.Result.ExitStatus == 90) GTEST_SKIP() << "the disk cannot be mounted here";
    ASSERT_EQ(run.Result.ExitStatus, 0) << run.Result.Errors;
    EXPECT_EQ(run.Files.size(), 501u);
    // The first line is the tool's main thread.
    std::istringstream lines(ReadFile(trace));
    std::string first;
    std::getline(lines, first);
    const std::string main = first.substr(0, first.find(' '));
    std::size_t created = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("O_CREAT") == std::string::npos || line.find("= ") == std::string::npos)
            continue;
        ++created;
        EXPECT_EQ(line.substr(0, line.find(' ')), main) << line;
    }
    EXPECT_GE(created, 500u);
}

}  // namespace
}  // namespace kalderex
