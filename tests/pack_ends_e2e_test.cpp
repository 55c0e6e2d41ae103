// How a run of kalderex-pack ends when something else ends it: a full disk,
// every signal that ends a process, a CPU-time limit, memory that runs out,
// SIGKILL. NEW.ARC stays as it was and no temporary file is left (SIGKILL's
// is removed by the next run, which says so); a signal ignored when the
// packer starts (nohup) stays ignored; closed standard streams are never
// the new archive's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/archive_builder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;

// Files of words in no order, which take the encoder far longer for their
// size than noise or repeated lines.
void MakeWords(const std::string& folder, int mebibytes) {
    fs::create_directories(folder);
    const char* words[] = {"alpha ",  "beta ",   "ship ",  "captain ", "engine ", "warp ",
                           "phaser ", "shield ", "cadet ", "the ",     "of ",     "and "};
    std::uint32_t state = 7;
    for (int i = 0; i < mebibytes; ++i) {
        std::string text;
        while (text.size() < (std::size_t{1} << 20))
            text += words[((state = state * 1103515245 + 12345) >> 16) % 12];
        test::WriteFile(folder + "/TEXT" + std::to_string(i), text);
    }
}

// Sends the signal once the temporary file grows.
std::function<void(int, int)> SignalWhenItGrows(const test::PackScratch& scratch, int signal) {
    return [&scratch, signal](int pid, int) {
        if (!test::GrowingTemporary(scratch).empty()) ::kill(pid, signal);
    };
}

// A run that ends early leaves the NEW.ARC that was there, and no
// temporary file: a full disk (a file-size limit, which fails a write as a
// full disk does), a CPU-time limit, and every signal that ends a process
// while the archive is written, each ending the process as it would have
// ended.
struct EarlyEnd {
    const char* What;
    int Signal;  // sent once the temporary file grows; 0: none
    int ExitStatus;
    std::string Errors = "";
    std::uint64_t FileSizeLimit = 0;
    int CpuTimeLimit = 0;  // the folder then holds words, which take the encoder longer
};

void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.What; }

class EarlyEnds : public testing::TestWithParam<EarlyEnd> {};

TEST_P(EarlyEnds, LeaveNewArcAsItWas) {
    const EarlyEnd& c = GetParam();
    // Under Wine a POSIX SIGINT reaches the program as Ctrl-C.
    if (c.Signal != SIGINT) KALDEREX_SKIP_ON(Windows, "limits and POSIX signals");
    // A sanitizer reports a fault of its own when the signal is raised again.
    if (c.Signal == SIGSEGV && test::SanitizedBuild) GTEST_SKIP() << "a sanitizer's SIGSEGV report";
    test::PackScratch scratch;
    if (c.CpuTimeLimit != 0) {
        MakeWords(scratch.Folder(), 48);
    } else {
        test::MakeNoise(scratch.Folder());
    }
    test::WriteFile(scratch.Scratch / "NEW.ARC", "old");
    test::RunOptions options;
    options.TimeoutSeconds = 180;
    options.FileSizeLimit = c.FileSizeLimit;
    options.CpuTimeLimit = c.CpuTimeLimit;
    if (c.Signal != 0) options.During = SignalWhenItGrows(scratch, c.Signal);
    const std::string threads = c.CpuTimeLimit != 0 ? "4" : "1";
    const test::RunResult run = test::FreshRun(scratch, {"--threads", threads, "--force"}, options);
    // Windows has no signal to end by: 255, as kalderex ends there.
    EXPECT_EQ(run.ExitStatus, test::TestedHost() == test::ToolHost::Windows ? 255 : c.ExitStatus);
    EXPECT_EQ(run.Errors, c.Errors);
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "work"}));
    EXPECT_TRUE(scratch.New() == "old");
}

std::vector<EarlyEnd> EarlyEndCases() {
    std::vector<EarlyEnd> cases = {
        {"a full disk", 0, 2,
         "kalderex-pack: cannot write the new archive beside: NEW.ARC (the disk is full)\n",
         1 << 20},
        {"a CPU-time limit", 0, 128 + SIGXCPU, "", 0, 1},
        {"Ctrl-C", SIGINT, 128 + SIGINT},
    };
    const std::pair<const char*, int> signals[] = {{"SIGTERM", SIGTERM},
                                                   {"SIGHUP", SIGHUP},
                                                   {"SIGQUIT", SIGQUIT},
                                                   {"SIGUSR1", SIGUSR1},
                                                   {"SIGUSR2", SIGUSR2},
                                                   {"SIGALRM", SIGALRM},
                                                   {"SIGPROF", SIGPROF},
                                                   {"SIGVTALRM", SIGVTALRM},
                                                   {"SIGABRT", SIGABRT},
                                                   {"SIGSEGV sent by another process", SIGSEGV},
                                                   {"a real-time signal", SIGRTMIN + 1}};
    for (const auto& [name, signal] : signals) cases.push_back({name, signal, 128 + signal});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyEnds, testing::ValuesIn(EarlyEndCases()));

// Memory that cannot be had ends the run with 2 and "out of memory", the
// temporary file removed, wherever it runs out: before the temporary file
// is made, while it is written, or while it is checked. Tried on a folder
// with a file to encode, under an address-space limit that grows step by
// step until the run no longer runs out; a watch on the scratch folder
// tells which runs made a temporary file first.
struct MemoryEnd {
    const char* What;
    bool Fresh;
};

void PrintTo(const MemoryEnd& c, std::ostream* os) { *os << c.What; }

class OutOfMemory : public testing::TestWithParam<MemoryEnd> {};

// How many temporary files were made beside NEW.ARC since the last look.
int TemporariesMade(int watch) {
    int made = 0;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) return made;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && test::IsTemporary(event->name)) ++made;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST_P(OutOfMemory, EndsWithTwoAndRemovesTheTemporaryFile) {
    KALDEREX_SKIP_ON(Windows, "no address-space limit");
    KALDEREX_SKIP_ON(Web, "node maps far more than the limit");
    if (test::SanitizedBuild) GTEST_SKIP() << "a sanitizer maps far more than the limit";
    const MemoryEnd& c = GetParam();
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, test::OneDirectory(".", {test::Stored("A.TXT", "alpha")}));
    // Text that no entry of the original holds, which the patch adds: the
    // encoder's working set is had while the archive is written.
    test::WriteFile(scratch.Folder() + "/TEXT.TXT", test::Text(1 << 20));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, scratch.Scratch.Path().c_str(), IN_CREATE), 0);
    int endsWithATemporary = 0;
    // One run under the limit: whether it got through; a run that ran out
    // must have left nothing.
    const auto runUnder = [&](std::uint64_t limit) {
        SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
        test::WriteFile(scratch.Scratch / "NEW.ARC", "old");
        (void)TemporariesMade(watch);
        test::RunOptions options;
        options.AddressSpaceLimit = limit;
        const std::vector<std::string> threads = {"--threads", "1", "--force"};
        const test::RunResult run = c.Fresh ? test::FreshRun(scratch, threads, options)
                                            : test::PatchRun(scratch, threads, options);
        const int made = TemporariesMade(watch);
        if (run.ExitStatus != 2) {
            EXPECT_EQ(run.ExitStatus, 0) << run.Errors.substr(0, 200);
            return true;
        }
        // Out of memory, or a call of the system that found none.
        EXPECT_TRUE(run.Errors == "kalderex-pack: out of memory\n" ||
                    run.Errors.find("(not enough memory)\n") != std::string::npos)
            << run.Errors;
        EXPECT_EQ(test::ScratchNames(scratch),
                  (std::set<std::string>{"NEW.ARC", "ORIG.ARC", "work"}));
        EXPECT_TRUE(scratch.New() == "old");
        endsWithATemporary += made;
        return false;
    };
    bool enough = false;
    // From about what the C++ runtime needs to start, half a MiB at a time.
    for (std::uint64_t kibibytes = 8192; kibibytes <= 131072 && !enough; kibibytes += 512)
        enough = runUnder(kibibytes << 10);
    EXPECT_TRUE(enough) << "128 MiB were not enough";
    ::close(watch);
    EXPECT_GT(endsWithATemporary, 0) << "no run ran out of memory while it wrote";
}

INSTANTIATE_TEST_SUITE_P(Table, OutOfMemory,
                         testing::Values(MemoryEnd{"the patch form", false},
                                         MemoryEnd{"the fresh form", true}));

// SIGKILL cannot be caught: the temporary file stays, held by nothing once
// the process is gone. While a run writes it, the file is locked; the next
// run for the same NEW.ARC removes what no process holds, says so, and
// leaves a temporary file that a live run holds alone.
TEST(Leftovers, ARunKilledLeavesItsFileAndTheNextRunRemovesIt) {
    KALDEREX_SKIP_ON(Windows, "POSIX locks; a killed Wine process keeps its output open");
    test::PackScratch scratch;
    test::MakeNoise(scratch.Folder());
    std::string leftover;
    bool lockedWhileWritten = false;
    test::RunOptions options;
    options.TimeoutSeconds = 180;
    options.During = [&](int pid, int) {
        leftover = test::GrowingTemporary(scratch);
        const int fd = ::open((scratch.Scratch / leftover).c_str(), O_RDONLY | O_CLOEXEC);
        lockedWhileWritten = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        ::kill(pid, SIGKILL);
    };
    const test::RunResult killed = test::FreshRun(scratch, {"--threads", "1"}, options);
    EXPECT_EQ(killed.ExitStatus, 128 + SIGKILL);
    ASSERT_FALSE(leftover.empty());
    EXPECT_TRUE(lockedWhileWritten);
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{leftover, "work"}));

    // One that a live run holds, of a name such a run could have.
    const std::string live = ".NEW.ARC.pack-zzzzzz";
    test::WriteFile(scratch.Scratch / live, "live");
    const int holder = ::open((scratch.Scratch / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const test::RunResult next = test::FreshRun(scratch);
    ::close(holder);
    EXPECT_EQ(next.ExitStatus, 0);
    EXPECT_EQ(next.Errors,
              "kalderex-pack: removed a temporary file an earlier run left: " + leftover + "\n");
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", live, "work"}));
    EXPECT_EQ(test::ReadFile(scratch.Scratch / live), "live");
    EXPECT_EQ(test::ExtractedTree(scratch.New()), test::ListTree(scratch.Folder()));
}

// What such a run left is removed on every host, NEW.ARC given with its
// directory; names that only look alike stay.
TEST(Leftovers, WhatNoProcessHoldsIsRemovedBesideNewArc) {
    test::PackScratch scratch;
    test::ExtractOriginal(scratch, test::OneDirectory(".", {test::Stored("A.TXT", "alpha")}));
    fs::create_directory(scratch.Scratch / "OUT");
    for (const std::string name : {".NEW.ARC.pack-k2j3h4", ".NEW.ARC.pack-k2j3h",
                                   ".NEW.ARC.pack-k2j3h_", ".OLD.ARC.pack-k2j3h4"})
        test::WriteFile(scratch.Scratch / ("OUT/" + name), "left");
    const test::RunResult run =
        test::RunPack(scratch.Scratch.Path(), {"ORIG.ARC", "work", "OUT/NEW.ARC"});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Errors,
              "kalderex-pack: removed a temporary file an earlier run left: "
              "OUT/.NEW.ARC.pack-k2j3h4\n");
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(scratch.Scratch / "OUT"))
        names.insert(item.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".NEW.ARC.pack-k2j3h", ".NEW.ARC.pack-k2j3h_",
                                            ".OLD.ARC.pack-k2j3h4", "NEW.ARC"}));
}

// A signal ignored when the packer starts (nohup, a background job) stays
// ignored: the run goes on and writes the archive.
class PackIgnoresAtTheStart : public testing::TestWithParam<test::IgnoredSignalCase> {};

TEST_P(PackIgnoresAtTheStart, StaysIgnored) {
    KALDEREX_SKIP_ON(Windows, "POSIX signals");
    const test::IgnoredSignalCase& c = GetParam();
    test::PackScratch scratch;
    test::MakeNoise(scratch.Folder());
    bool sent = false;
    test::RunOptions options;
    options.TimeoutSeconds = 180;
    options.Prefix = c.Prefix;
    options.IgnoredSignals = c.Ignored;
    options.During = [&](int pid, int) {
        sent = !test::GrowingTemporary(scratch).empty() && ::kill(pid, c.Signal) == 0;
    };
    const test::RunResult run = test::FreshRun(scratch, {"--threads", "1"}, options);
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "work"}));
    EXPECT_EQ(test::ExtractedTree(scratch.New()), test::ListTree(scratch.Folder()));
}

INSTANTIATE_TEST_SUITE_P(Table, PackIgnoresAtTheStart,
                         testing::ValuesIn(test::IgnoredSignalCases()));

// Standard streams closed at the start get the null device: no file of the
// run takes their numbers, so nothing meant for them reaches the archive.
TEST(ClosedStreams, GetTheNullDeviceNotTheArchive) {
    KALDEREX_SKIP_ON(Windows, "descriptors and /proc");
    test::PackScratch scratch;
    test::MakeNoise(scratch.Folder());
    std::vector<std::string> streams;
    test::RunOptions options;
    options.TimeoutSeconds = 180;
    options.Prefix = {"sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-"};
    options.During = [&](int pid, int) {
        if (test::GrowingTemporary(scratch).empty()) return;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[PATH_MAX] = {};
            const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            streams.push_back(length > 0 ? target : "");
        }
    };
    const test::RunResult run = test::FreshRun(scratch, {"--threads", "1"}, options);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(streams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(test::ExtractedTree(scratch.New()), test::ListTree(scratch.Folder()));
}

}  // namespace
}  // namespace kalderex
