// What stands at an output's path, or at "KALDEREX.LOG": something that is
// not a regular file before the run, or a file or directory that another
// process swaps while the run works on it. The run never writes into
// anything but a regular file of its own with one name, in a directory it
// reached itself, and nothing outside the working directory changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "support/archive_builder.h"
#include "support/run_tool.h"
#include "support/tool_watch.h"

namespace kalderex {
namespace {

using namespace test;

const std::string NewText = "the entry's text";
const std::string Complete = "\xFE Clearing up and closing files... complete\r\n";

// The run on OneDirectory(".", {Stored("F", NewText)}) went through, and F
// and KALDEREX.LOG are regular files with one name holding the entry and
// the run's log.
void ExpectCompleteRun(const RunResult& run, const std::string& work) {
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(run.Output.ends_with(Complete)) << run.Output;
    for (const char* name : {"F", "KALDEREX.LOG"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((work + "/" + name).c_str(), &info), 0) << name;
        // Read only once it is a regular file: a FIFO left there would block.
        ASSERT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_nlink, 1u) << name;
    }
    EXPECT_EQ(ReadFile(work + "/F"), NewText);
    EXPECT_TRUE(ReadFile(work + "/KALDEREX.LOG").starts_with(LogHeading()));
}

// A FIFO, a socket or a device node at the final name: removed and a new
// regular file made in its place, decided before anything is opened, so a
// FIFO without a reader does not fail the run, one whose reader never
// reads does not block it, and a device receives nothing.
struct SpecialCase {
    const char* What;
    const char* Name;  // F or KALDEREX.LOG
    // Makes the thing at path; 0, or -1 with errno set.
    std::function<int(const std::string& path)> Make;
    // A FIFO with a reader that never reads: a tool that opened it could
    // write into it until it fills, then wait for ever.
    bool Reader = false;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.What; }

class NotARegularFile : public testing::TestWithParam<SpecialCase> {};

TEST_P(NotARegularFile, AtTheFinalNameIsReplacedByANewFile) {
    KALDEREX_SKIP_ON(Windows, "Windows has no FIFOs, sockets or device nodes in a folder");
    const SpecialCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "TEST.ARC", OneDirectory(".", {Stored("F", NewText)}));
    const std::string path = dir / c.Name;
    if (c.Make(path) != 0) GTEST_SKIP() << "cannot make it here: " << std::strerror(errno);
    const int reader = c.Reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, {.TimeoutSeconds = 20});
    ExpectCompleteRun(run, dir.Path());
    if (reader >= 0) {
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO received the run's bytes";
        ::close(reader);
    }
}

int MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0666); }

int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path, path.size());
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return bound;
}

// The null device: as root only (CAP_MKNOD), and not under every sandbox.
int MakeNullDevice(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Specials, NotARegularFile,
    testing::Values(SpecialCase{"a FIFO without a reader at an output's name", "F", MakeFifo},
                    SpecialCase{"a FIFO as the log, its reader never reading", "KALDEREX.LOG",
                                MakeFifo, true},
                    SpecialCase{"a socket at an output's name", "F", MakeSocket},
                    SpecialCase{"the null device at an output's name", "F", MakeNullDevice},
                    SpecialCase{"the null device as the log", "KALDEREX.LOG", MakeNullDevice}));

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The system call that the process waits in, and its arguments, as
// /proc/PID/syscall shows them ("262 0xffffff9c 0x55... 0x7f... 0x100 ...").
std::vector<std::string> CallOf(const std::string& syscallFile) {
    std::ifstream in(syscallFile);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Whether one of the process's threads waits in a call that holds.
bool AThreadWaitsIn(int pid, const std::function<bool(const std::vector<std::string>&)>& holds) {
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
        if (holds(CallOf(task.path().string() + "/syscall"))) return true;
    return false;
}

// A window forced open: strace holds every call of `held` that names
// `name` (relative to the working directory, as the tool names it) for
// 300 ms, in any of its threads, and once the tool waits in one that
// `inWindow` recognises, `act` runs. The run of the tool in work on ../TEST.ARC; swapped is false
// when the window never came.
RunResult RunWithAHeldCall(const std::string& work, const std::string& name,
                           const std::string& held, const std::string& hold,
                           const std::function<bool(const std::vector<std::string>&)>& inWindow,
                           const std::function<void()>& act, bool& swapped,
                           std::vector<std::string> prefix = {}) {
    swapped = false;
    // LeakSanitizer cannot work under ptrace: a sanitizer build of the
    // tool runs without it here.
    RunOptions options{.Prefix = {"strace", "-f", "-D", "-qq", "-o", "/dev/null", "-E",
                                  "ASAN_OPTIONS=detect_leaks=0", "-P", name, "-e", "trace=" + held,
                                  "-e", "inject=" + held + ":" + hold + "=300000"},
                       .TimeoutSeconds = 30};
    options.Prefix.insert(options.Prefix.begin(), prefix.begin(), prefix.end());
    options.During = [&](int pid, int) {
        // With -D the tool keeps the pid of the process started.
        if (!WaitUntil([&] { return AThreadWaitsIn(pid, inWindow); })) return;
        act();
        swapped = true;
    };
    return RunKalderex(work, {"../TEST.ARC"}, options);
}

// Another process swaps a regular file with one name for a hard link to a
// file outside the working directory after the run has looked at the name
// and before it opens it: the swap comes while the run waits in the look
// that decides (newfstatat without following a link).
struct RaceCase {
    const char* What;
    const char* Name;
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.What; }

class SwappedForAHardLink : public testing::TestWithParam<RaceCase> {};

TEST_P(SwappedForAHardLink, BetweenTheLookAndTheOpenLeavesTheOtherFileAlone) {
    KALDEREX_SKIP_ON(Windows, "strace and /proc are Linux's");
    KALDEREX_SKIP_ON(Web, "strace would trace node");
    if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
    const RaceCase& c = GetParam();
    TempDir scratch;
    const std::string work = scratch / "work";
    const std::string victim = scratch / "victim.txt";
    const std::string archive = OneDirectory(".", {Stored("F", NewText)});
    WriteFile(scratch / "TEST.ARC", archive);
    WriteFile(victim, "the victim's text");
    std::filesystem::create_directory(work);
    const std::string name = work + "/" + c.Name;
    WriteFile(name, "the user's old text");

    bool swapped = false;
    RunResult run = RunWithAHeldCall(
        work, c.Name, "newfstatat", "delay_exit",
        [](const std::vector<std::string>& call) {
            return call.size() > 4 && call[0] == std::to_string(SYS_newfstatat) &&
                   call[4] == "0x100";  // AT_SYMLINK_NOFOLLOW
        },
        [&] {
            const std::string swap = work + "/swap";
            ASSERT_EQ(::link(victim.c_str(), swap.c_str()), 0);
            ASSERT_EQ(::rename(swap.c_str(), name.c_str()), 0);
        },
        swapped);
    ASSERT_TRUE(swapped) << "the run was never seen in its look at " << c.Name;
    EXPECT_EQ(ReadFile(victim), "the victim's text");
    EXPECT_EQ(ReadFile(scratch / "TEST.ARC"), archive);
    ExpectCompleteRun(run, work);
}

INSTANTIATE_TEST_SUITE_P(Names, SwappedForAHardLink,
                         testing::Values(RaceCase{"an output's name", "F"},
                                         RaceCase{"the log's name", "KALDEREX.LOG"}));

}  // namespace
}  // namespace kalderex

namespace kalderex {
namespace {

// The directory that one block's outputs go into stays open for the next
// entry of the block. Another process that moves it away meanwhile, and
// puts a link to a folder of its choosing in its place, carries off only
// the run's own directory: the next entry goes into the directory moved,
// never through the link. On one processor B is created in the kept
// directory, and the move comes while its create is held; with workers a
// worker has made B ahead, and the move comes while the pass looks for that
// very file in the kept directory at B's turn, which accepts it there.
struct KeptCase {
    const char* What;
    std::vector<std::string> Prefix;  // what the run goes under
    const char* CallName;             // the call held: B's create, or its look
    long Call;
    const char* Flags;              // the look's flags, as /proc shows them
    std::size_t DirectoryArgument;  // where that call takes the directory
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.What; }

class KeptDirectory : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptDirectory, MovedAwayTakesTheNextEntryAlongAndALinkInItsPlaceGetsNothing) {
    KALDEREX_SKIP_ON(Windows, "strace and /proc are Linux's");
    KALDEREX_SKIP_ON(Web, "strace would trace node");
    if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
    const KeptCase& c = GetParam();
    if (c.Prefix.empty()) {
        if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    }
    TempDir scratch;
    const std::string work = scratch / "work";
    const std::string archive = OneDirectory("SUB", {Stored("A", "first"), Stored("B", "second")});
    WriteFile(scratch / "TEST.ARC", archive);
    std::filesystem::create_directory(scratch / "outside");
    std::filesystem::create_directory(work);

    bool swapped = false;
    const std::string call = c.CallName;
    RunResult run = RunWithAHeldCall(
        work, "B", call, "delay_enter",
        [&](const std::vector<std::string>& words) {
            // B is named in the kept directory, not from the working
            // directory (AT_FDCWD) as the libraries, the archive and the log.
            return words.size() > 4 && words[0] == std::to_string(c.Call) &&
                   words[c.DirectoryArgument] != "0xffffff9c" &&
                   (c.Flags == nullptr || words[4] == c.Flags);
        },
        [&] {
            ASSERT_EQ(::rename((work + "/SUB").c_str(), (work + "/MOVED").c_str()), 0)
                << std::strerror(errno);
            ASSERT_EQ(::symlink("../outside", (work + "/SUB").c_str()), 0);
        },
        swapped, c.Prefix);
    ASSERT_TRUE(swapped) << "the run was never seen opening B";
    EXPECT_EQ(run.ExitStatus, 0);
    Tree tree = ListTree(work);
    tree.erase("KALDEREX.LOG");
    EXPECT_EQ(
        tree,
        (Tree{
            {"MOVED/", ""}, {"MOVED/A", "first"}, {"MOVED/B", "second"}, {"SUB@", "../outside"}}));
    EXPECT_EQ(ListTree(scratch / "outside"), Tree{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, KeptDirectory,
    testing::Values(
        KeptCase{"OnOneProcessor", {"taskset", "-c", "0"}, "openat", SYS_openat, nullptr, 1},
        // Without following a link: not the fstat of an open file.
        KeptCase{"WithWorkers", {}, "newfstatat", SYS_newfstatat, "0x100", 1}));

}  // namespace
}  // namespace kalderex
