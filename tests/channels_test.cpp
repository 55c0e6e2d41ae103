#include "report/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "host/process.h"
#include "report/abort.h"
#include "support/abort_trap.h"
#include "support/in_directory.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using test::ReadFile;

// Channels whose console is a file in the current directory.
struct FileChannels {
    FileChannels() {
        int fd = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        PrepareConsole(channels, fd);
        test::TrapEnd(channels);
    }
    ~FileChannels() { ::close(channels.Console.File); }
    Channels channels;
};

// The start of a run in a death test's child process: the console on
// "console.out", the tool's own signal handlers, the log open. The process
// ends as the run would end it.
void StartRunHere(Channels& channels) {
    PrepareConsole(channels, ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0666));
    host::InstallSignalHandlers();
    OpenLog(channels);
}

TEST(Channels, LogReachesTheDiskOnlyInWhole128BytePieces) {
    test::InTempDirectory here;
    test::WriteFile(LogFileName, "an old log that must go");
    FileChannels c;
    OpenLog(c.channels);
    EXPECT_EQ(ReadFile(LogFileName), "");  // truncated, not appended to

    LogLine(c.channels, {std::string(125, 'a')});  // 127 bytes with the line end
    EXPECT_EQ(ReadFile(LogFileName).size(), 0u);
    LogLine(c.channels, {"b"});  // 130 bytes
    EXPECT_EQ(ReadFile(LogFileName), std::string(125, 'a') + "\r\nb");
    CloseLog(c.channels);
    EXPECT_EQ(ReadFile(LogFileName), std::string(125, 'a') + "\r\nb\r\n");
    EXPECT_EQ(ReadFile("console.out"), "");  // the log's lines never reach the console
}

TEST(Channels, ReportTextIsVisibleBeforeTheLineIsCompleted) {
    test::InTempDirectory here;
    FileChannels c;
    OpenLog(c.channels);
    ReportText(c.channels, {"\xFE Opening ", "X.ARC", "... "});
    EXPECT_EQ(ReadFile("console.out"), "\xFE Opening X.ARC... ");
    ReportLine(c.channels, {"successful"});
    ConsoleLine(c.channels, {"console only ", -2147483647 - 1});
    ConsoleText(c.channels, {"open"});
    CloseLog(c.channels);
    EXPECT_EQ(ReadFile("console.out"),
              "\xFE Opening X.ARC... successful\r\nconsole only -2147483648\r\nopen");
    EXPECT_EQ(ReadFile(LogFileName), "\xFE Opening X.ARC... successful\r\n");
}

TEST(Channels, AbortShowsTheMessageOnTheOpenLineAndSavesTheLog) {
    test::InTempDirectory here;
    FileChannels c;
    OpenLog(c.channels);
    ReportText(c.channels, {"Extracting .\\A.TXT... "});
    try {
        AbortRun(c.channels, 5, "OpenOutput");
        FAIL() << "AbortRun returned";
    } catch (const test::Ended& end) {
        EXPECT_EQ(end.Status, 5);
    }
    EXPECT_EQ(ReadFile("console.out"),
              "Extracting .\\A.TXT... Runtime error 005 at OpenOutput.\r\n");
    EXPECT_EQ(ReadFile(LogFileName), "Extracting .\\A.TXT... ");
}

TEST(Channels, AbortRunsTheCleanupOnce) {
    test::InTempDirectory here;
    FileChannels c;
    int runs = 0;
    c.channels.Cleanup = {[](void* count) { ++*static_cast<int*>(count); }, &runs};
    EXPECT_THROW(AbortRun(c.channels, 101, "WriteOutput"), test::Ended);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(c.channels.Cleanup.Run, nullptr);
}

// A signal in the middle of a run's channel operations, in a death test's
// child: how the process ends and what the console and the log then hold.
struct SignalCase {
    const char* What;                 // the row's name
    void (*Run)(Channels& channels);  // after StartRunHere
    std::function<bool(int)> Ends;    // the child's exit status
    std::string Console;
    std::string Log;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.What; }

template <int Signal>
void RequestToEnd(Channels& channels) {
    ReportText(channels, {"Extracting .\\A.TXT... "});
    std::raise(Signal);
    ReportLine(channels, {"finished"});
    LogLine(channels, {"never"});
}

const SignalCase SignalCases[] = {
    // The interrupt ends the run at the next console write; the log part of
    // the interrupted operation is not written.
    {"InterruptEndsTheRunAtTheNextConsoleWrite",
     [](Channels& channels) {
         ReportLine(channels, {"before"});
         std::raise(SIGINT);  // only raises the flag
         LogLine(channels, {"log only"});
         ReportLine(channels, {"seen on the console"});
         LogLine(channels, {"never"});
     },
     testing::ExitedWithCode(255), "before\r\nseen on the console\r\n^C\r\n",
     "before\r\nlog only\r\n"},
    // An interrupt that came during an entry that then fails is still an
    // interrupt: 255 and "^C", not the failure's code and message.
    {"AnInterruptBeforeAnAbortEndsTheRunAsAnInterrupt",
     [](Channels& channels) {
         ReportText(channels, {"Extracting .\\A.TXT... "});
         std::raise(SIGINT);
         AbortRun(channels, 100, "ReadBlock");
     },
     testing::ExitedWithCode(255), "Extracting .\\A.TXT... ^C\r\n", "Extracting .\\A.TXT... "},
    // A request to end writes out the log's pending text, adds nothing to
    // the console, and ends the process by the signal itself.
    {"SigtermSavesTheLogAndEndsByTheSignal", RequestToEnd<SIGTERM>,
     testing::KilledBySignal(SIGTERM), "Extracting .\\A.TXT... finished\r\n",
     "Extracting .\\A.TXT... "},
    {"SighupSavesTheLogAndEndsByTheSignal", RequestToEnd<SIGHUP>, testing::KilledBySignal(SIGHUP),
     "Extracting .\\A.TXT... finished\r\n", "Extracting .\\A.TXT... "},
    // A second request to end, while the first is being acted on (here
    // while the output is written out), ends the process at once: the log's
    // pending text is not written any more.
    {"ASecondRequestToEndEndsTheProcessAtOnce",
     [](Channels& channels) {
         LogLine(channels, {"pending"});
         channels.Cleanup.Run = [](void*) { std::raise(SIGTERM); };
         std::raise(SIGTERM);
         ConsoleLine(channels, {"seen"});
     },
     testing::KilledBySignal(SIGTERM), "seen\r\n", ""},
};

class ChannelsDeathTest : public testing::TestWithParam<SignalCase> {};

TEST_P(ChannelsDeathTest, ASignalEndsTheRunInOrder) {
    const SignalCase& c = GetParam();
    test::InTempDirectory here;
    EXPECT_EXIT(
        {
            Channels channels;
            StartRunHere(channels);
            c.Run(channels);
        },
        c.Ends, "");
    EXPECT_EQ(ReadFile("console.out"), c.Console);
    EXPECT_EQ(ReadFile(LogFileName), c.Log);
}

INSTANTIATE_TEST_SUITE_P(Signals, ChannelsDeathTest, testing::ValuesIn(SignalCases),
                         [](const testing::TestParamInfo<SignalCase>& row) {
                             return std::string(row.param.What);
                         });

}  // namespace
}  // namespace kalderex
