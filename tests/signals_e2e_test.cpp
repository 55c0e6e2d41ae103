// Signals during a long entry and during a blocked console write, without
// timing: the tool is stopped (SIGSTOP) part of the way through a large
// entry of a sparse archive, the size of its output is taken, the signal is
// sent and the tool continued (SIGCONT). It must act on the signal within
// one piece of stored data or one chunk of compressed data, keep every byte
// it produced, and end as the signal asks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "extract/output_file.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"
#include "support/tool_watch.h"

namespace kalderex {
namespace {

using namespace test;

constexpr std::int64_t Block = 20480;

// Writes the tables of the layout as TEST.ARC in the scratch folder, then
// makes the file size bytes longer: a sparse data area of zeros, with the
// given bytes written at the given offsets into it.
std::string WriteSparseArchive(const TempDir& scratch, const ArchiveLayout& layout,
                               std::int64_t size,
                               const std::vector<std::pair<std::int64_t, std::string>>& bytes) {
    const std::string path = scratch / "TEST.ARC";
    WriteFile(path, BuildArchive(layout));
    ExtendSparse(path, size, bytes);
    return path;
}

// Stops the tool once the output file has its first bytes, takes its size,
// sends the signal and lets the tool go on.
RunOptions StopAndSignal(const std::string& output, int signal, std::int64_t& sizeWhenStopped) {
    RunOptions options{.TimeoutSeconds = 60};
    options.During = [&sizeWhenStopped, output, signal](int pid, int) {
        ASSERT_TRUE(WaitUntil([&] { return SizeOf(output) > 0; }));
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        int status = 0;
        // Reported stopped once every thread has stopped: the size holds.
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        sizeWhenStopped = SizeOf(output);
        ASSERT_EQ(::kill(pid, signal), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
    };
    return options;
}

// Ctrl-C itself runs under Wine (Interrupt.EndsTheRunWith255KeepingWhatWasDone).
constexpr const char* StoppedUnderWine =
    "a Wine process stopped with SIGSTOP and continued does not end within the time limit";

// After the stop the tool finishes the piece it is copying and writes out
// what its buffers hold: the writes queued for the writer (all buffers but
// the one being filled) and the one being filled, which a piece never
// overfills; stopped while it waited to hand a full buffer over, it fills
// one more piece before it looks at the signal.
constexpr std::int64_t AfterTheStop =
    static_cast<std::int64_t>(OutputBufferCount + 1) * static_cast<std::int64_t>(OutputBufferSize);

// A large entry BIG in a sparse archive, ../TEST.ARC from the folder work,
// with what a run stopped in the middle of it must leave.
struct LargeEntry {
    TempDir Scratch;
    std::string Archive;
    std::string OpenLine;  // the console's and the log's open line during the entry
    std::string LogEnd;    // the log's last line before the entry's data
    // Checks the output file that the run left, given its size when the
    // tool was stopped.
    std::function<void(const std::string& output, std::int64_t stopped)> CheckOutput;
    std::string Work() const { return Scratch / "work"; }
    std::string Output() const { return Work() + "/BIG"; }
};

// A stored entry of 1 GiB; a marker every MiB shows where its bytes came
// from. The file holds whole blocks of the archive's data, at most one piece
// more than when the tool was stopped.
std::unique_ptr<LargeEntry> LargeStored() {
    auto entry = std::make_unique<LargeEntry>();
    ArchiveLayout layout;
    EntryLayout big = Stored("BIG", "");
    big.FileSize = static_cast<std::int32_t>(GiB);
    layout.Directories = {{".", {big}}};
    const auto dataAt = static_cast<std::int64_t>(TablesSize(layout));
    std::vector<std::pair<std::int64_t, std::string>> markers;
    for (std::int64_t at = 0; at < GiB; at += MiB)
        markers.push_back({at + 12345, "marker at " + std::to_string(at)});
    entry->Archive = WriteSparseArchive(entry->Scratch, layout, GiB, markers);
    entry->OpenLine = "\r\nExtracting .\\BIG... ";
    entry->LogEnd = entry->OpenLine;
    entry->CheckOutput = [archive = entry->Archive, dataAt](const std::string& output,
                                                            std::int64_t stopped) {
        const std::int64_t size = SizeOf(output);
        EXPECT_GE(size, stopped);
        EXPECT_LE(size, stopped + AfterTheStop);
        EXPECT_EQ(size % Block, 0);
        EXPECT_TRUE(ReadFile(output) == ReadAt(archive, dataAt, size));
    };
    return entry;
}

// A compressed entry of 4096 chunks of 32767 payload bytes, all zero: each
// decodes to the same text. The file holds whole chunks, each decoded in
// full, at most one piece and one chunk more than when the tool was stopped.
std::unique_ptr<LargeEntry> LargeCompressed() {
    auto entry = std::make_unique<LargeEntry>();
    const std::string chunk = BigEndianWord(0x7FFF) + std::string(0x7FFF, '\0');
    const std::string decoded = ReferenceDecode(chunk, 1).Output;
    EXPECT_GT(decoded.size(), 40000u);
    constexpr std::int64_t Chunks = 4096;
    const auto size = static_cast<std::int64_t>(chunk.size()) * Chunks;
    ArchiveLayout layout;
    layout.Directories = {{".", {Compressed("BIG", "", 1)}}};
    layout.Directories[0].Entries[0].CompressedSize = static_cast<std::int32_t>(size);
    std::vector<std::pair<std::int64_t, std::string>> headers;
    for (std::int64_t i = 0; i < Chunks; ++i)
        headers.push_back({i * static_cast<std::int64_t>(chunk.size()), BigEndianWord(0x7FFF)});
    entry->Archive = WriteSparseArchive(entry->Scratch, layout, size, headers);
    entry->OpenLine = "%)\r\n  Decompressing... ";
    entry->LogEnd = "  compressed size  : " + std::to_string(size) + "\r\n";
    entry->CheckOutput = [decoded](const std::string& path, std::int64_t stopped) {
        const std::string output = ReadFile(path);
        const auto written = static_cast<std::int64_t>(output.size());
        EXPECT_GE(written, stopped);
        EXPECT_LE(written, stopped + AfterTheStop + static_cast<std::int64_t>(decoded.size()));
        ASSERT_EQ(output.size() % decoded.size(), 0u);
        for (std::size_t at = 0; at < output.size(); at += decoded.size())
            ASSERT_TRUE(output.compare(at, decoded.size(), decoded) == 0) << at;
    };
    return entry;
}

// A signal while the tool is in the middle of a large entry: it is acted on
// within one piece of stored data or one chunk of compressed data, the file
// keeps every byte produced, and the run ends as the signal asks. Ctrl-C
// shows "^C" on the open line and ends with 255; SIGTERM adds nothing to the
// console, writes out the log and ends the process by the signal.
struct SignalCase {
    const char* What;  // the row's name
    std::unique_ptr<LargeEntry> (*Entry)();
    int Signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.What; }

class SignalDuringALargeEntry : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringALargeEntry, IsActedOnWithinOnePieceOrChunk) {
    const SignalCase& c = GetParam();
    KALDEREX_SKIP_ON(Windows, StoppedUnderWine);
    KALDEREX_SKIP_ON(Web, "no signals");
    const std::unique_ptr<LargeEntry> entry = c.Entry();
    std::filesystem::create_directory(entry->Work());
    std::int64_t stopped = -1;
    RunResult run = RunKalderex(entry->Work(), {"../TEST.ARC"},
                                StopAndSignal(entry->Output(), c.Signal, stopped));
    ASSERT_FALSE(run.TimedOut);
    if (c.Signal == SIGINT) {
        EXPECT_EQ(run.ExitStatus, 255);
        EXPECT_TRUE(run.Output.ends_with(entry->OpenLine + "^C\r\n")) << run.Output;
    } else {
        EXPECT_EQ(run.ExitStatus, 128 + c.Signal);
        EXPECT_TRUE(run.Output.ends_with(entry->OpenLine)) << run.Output;
    }
    const std::string log = ReadFile(entry->Work() + "/KALDEREX.LOG");
    EXPECT_TRUE(log.starts_with(LogHeading()));
    EXPECT_TRUE(log.ends_with(entry->LogEnd));
    entry->CheckOutput(entry->Output(), stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringALargeEntry,
    testing::Values(SignalCase{"InterruptDuringAStoredEntry", LargeStored, SIGINT},
                    SignalCase{"InterruptDuringACompressedEntry", LargeCompressed, SIGINT},
                    SignalCase{"SigtermDuringAStoredEntry", LargeStored, SIGTERM},
                    SignalCase{"SigtermDuringACompressedEntry", LargeCompressed, SIGTERM},
                    SignalCase{"SighupDuringAStoredEntry", LargeStored, SIGHUP}),
    [](const testing::TestParamInfo<SignalCase>& row) { return std::string(row.param.What); });

// A signal that is ignored when the tool starts (nohup, a background job)
// stays ignored: sent in the middle of a large entry, it changes nothing
// and the run ends with "complete".
class IgnoredAtTheStart : public testing::TestWithParam<IgnoredSignalCase> {};

TEST_P(IgnoredAtTheStart, StaysIgnored) {
    KALDEREX_SKIP_ON(Windows, StoppedUnderWine);
    KALDEREX_SKIP_ON(Web, "no signals");
    const IgnoredSignalCase& c = GetParam();
    TempDir scratch;
    ArchiveLayout layout;
    EntryLayout big = Stored("BIG", "");
    big.FileSize = static_cast<std::int32_t>(64 * MiB);
    layout.Directories = {{".", {big}}};
    const std::string archive = WriteSparseArchive(scratch, layout, 64 * MiB, {{777, "marker"}});
    std::filesystem::create_directory(scratch / "work");
    std::int64_t stopped = -1;
    RunOptions options = StopAndSignal(scratch / "work/BIG", c.Signal, stopped);
    options.Prefix = c.Prefix;
    options.IgnoredSignals = c.Ignored;
    const RunResult run = RunKalderex(scratch / "work", {"../TEST.ARC"}, options);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(run.Output.ends_with("complete\r\n")) << run.Output.substr(run.Output.size() - 80);
    EXPECT_TRUE(ReadFile(scratch / "work/BIG") ==
                ReadAt(archive, static_cast<std::int64_t>(TablesSize(layout)), 64 * MiB));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtTheStart, testing::ValuesIn(IgnoredSignalCases()));

// A console on a pipe that nobody reads: the write that blocks on it is
// given up when Ctrl-C comes, and the run ends at once with 255.
TEST(Interrupt, EndsARunBlockedOnAFullPipe) {
    KALDEREX_SKIP_ON(Windows, "needs SIGINT and /proc");
    KALDEREX_SKIP_ON(Web, "no signals");
    ArchiveLayout layout;
    layout.Directories = {{".", {}}};
    for (int i = 0; i < 4000; ++i) layout.Directories[0].Entries.push_back(Unknown("UNKNOWN", 0));
    Extraction run;
    bool endedUnread = false;
    RunOptions options{.TimeoutSeconds = 60};
    options.During = [&](int pid, int output) {
        const int capacity = ::fcntl(output, F_GETPIPE_SZ);
        ASSERT_TRUE(WaitUntil([&] {
            int queued = 0;
            return ::ioctl(output, FIONREAD, &queued) == 0 && queued > capacity - 4096 &&
                   BlockedInWrite(pid, 1);
        }));
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        // The tool ends while its output is still unread.
        endedUnread = WaitUntil([&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   info.si_pid == pid;
        });
    };
    Extract(run, BuildArchive(layout), options);
    ASSERT_FALSE(run.Result.TimedOut);
    EXPECT_TRUE(endedUnread);
    EXPECT_EQ(run.Result.ExitStatus, 255);
    // What could not be written is skipped: no "^C", no message.
    EXPECT_EQ(run.Result.Output.find("^C"), std::string::npos);
    EXPECT_EQ(run.Result.Output.find("Runtime error"), std::string::npos);
    EXPECT_EQ(run.Result.Errors, "");
    EXPECT_TRUE(run.Log.starts_with(LogHeading()));
}

// The console fails at once (standard output on /dev/full), and the abort
// message, sent to standard error as well, waits there: a pipe already
// full that nobody reads. A signal that comes then still ends the run the
// way that signal asks, not with the abort's code.
struct StuckMessageCase {
    const char* What;
    int Signal;
    int ExitStatus;
};

void PrintTo(const StuckMessageCase& c, std::ostream* os) { *os << c.What; }

class WhileTheAbortMessageIsStuck : public testing::TestWithParam<StuckMessageCase> {};

TEST_P(WhileTheAbortMessageIsStuck, TheSignalDecidesTheEnd) {
    KALDEREX_SKIP_ON(Windows, "needs POSIX signals and /proc");
    KALDEREX_SKIP_ON(Web, "no signals");
    const StuckMessageCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "TEST.ARC", BuildArchive({}));
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    // Filled to the last byte, without blocking; the tool inherits the
    // writing end as its standard error.
    ASSERT_EQ(::fcntl(errors[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (::write(errors[1], filler.data(), filler.size()) > 0) {
    }
    while (::write(errors[1], filler.data(), 1) > 0) {
    }
    ASSERT_EQ(::fcntl(errors[1], F_SETFL, 0), 0);
    const std::string into = std::to_string(errors[1]);
    bool blocked = false;
    RunOptions options{.Prefix = {"/bin/sh", "-c",
                                  "exec \"$0\" \"$@\" >/dev/full 2>&" + into + " " + into + ">&-"},
                       .TimeoutSeconds = 30};
    options.During = [&](int pid, int) {
        blocked = WaitUntil([&] { return BlockedInWrite(pid, 2); });
        ::kill(pid, blocked ? c.Signal : SIGKILL);
    };
    RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"}, options);
    ::close(errors[0]);
    ::close(errors[1]);
    ASSERT_TRUE(blocked) << "the abort message never waited on standard error";
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, WhileTheAbortMessageIsStuck,
    testing::Values(StuckMessageCase{"a request to end (SIGTERM)", SIGTERM, 128 + SIGTERM},
                    StuckMessageCase{"a hangup (SIGHUP)", SIGHUP, 128 + SIGHUP},
                    StuckMessageCase{"the keyboard interrupt (SIGINT)", SIGINT, 255}));

}  // namespace
}  // namespace kalderex
