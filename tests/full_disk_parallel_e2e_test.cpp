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

#include <cstdlib>
#include <filesystem>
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

// One run of the tool, pinned or not, on a fresh disk of the case in the
// scratch folder: the archive lies outside the disk, the working directory
// is the disk's "work".
DiskRun RunOnDisk(const DiskCase& c, const std::vector<std::string>& unshare,
                  const std::string& scratch, const std::string& pin) {
    const std::string disk = scratch + "/disk";
    const std::string out = scratch + "/out";
    fs::remove_all(out);
    fs::create_directories(disk);
    fs::create_directories(out);
    std::string mount = "mount -t tmpfs -o size=" + std::to_string(c.SizeMiB) + "m tmpfs \"$D\"";
    if (c.Kind != Disk::Tmpfs) {
        const std::string image = scratch + "/disk.img";
        fs::remove(image);
        const std::string features = c.Kind == Disk::Ext4NoJournal ? " -O ^has_journal" : "";
        EXPECT_TRUE(Succeeds("mkfs.ext4 -q -F" + features + " '" + image + "' " +
                             std::to_string(c.SizeMiB) + "M"));
        mount = "mount -o loop '" + image + "' \"$D\"";
    }
    // The tool's status passes through; the tree is copied out once it ends.
    const std::string script = "D='" + disk + "'; " + mount +
                               " || exit 90; mkdir \"$D/work\"; cd \"$D/work\"; " + pin +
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
    const DiskRun free = RunOnDisk(c, unshare, scratch.Path(), "");
    const DiskRun serial = RunOnDisk(c, unshare, scratch.Path(), "taskset -c 0");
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
