// Runs the built kalderex in a fresh temporary directory and collects what
// it did: standard output as bytes, the log, the exit status and the tree.
//
// The same suite can test a build for another host through a launcher:
//   KALDEREX_TOOL       the command that runs the tool, words split at blanks
//                       ("wine /abs/kalderex.exe", "node /abs/kalderex.js");
//                       unset or empty: the native binary of this build.
//   KALDEREX_TOOL_HOST  the host that build is for: "posix" (the default),
//                       "windows" or "web". Rows whose machinery that host
//                       lacks skip themselves with KALDEREX_SKIP_ON; rows
//                       whose outcome differs carry it per host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/transcript.h"

namespace kalderex::test {

enum class ToolHost { Posix, Windows, Web };

// The host of the tool under test, from KALDEREX_TOOL_HOST.
ToolHost TestedHost();

// The command that runs the tool, from KALDEREX_TOOL: its words, to which
// the tool's arguments are appended.
std::vector<std::string> ToolCommand();

// Skips the current test, with the reason, when the tool under test is for
// that host: KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as files").
// One statement, safe as the body of an if (GTEST_SKIP returns, so the loop
// runs at most once).
#define KALDEREX_SKIP_ON(host, why)                                            \
    while (::kalderex::test::TestedHost() == ::kalderex::test::ToolHost::host) \
    GTEST_SKIP() << "not run for " #host ": " << (why)

struct RunOptions {
    // The command that runs the program under test, to which the arguments
    // are appended. Empty: the tool's (ToolCommand()).
    std::vector<std::string> Program;
    bool Terminal = false;  // standard output a pseudo-terminal
    // Standard error a pseudo-terminal (standard output a pipe, as without
    // Terminal): what a person running the tool watches its progress on.
    bool ErrorsTerminal = false;
    std::vector<std::string> Prefix;  // a command to run the launcher and tool under (setpriv ...)
    int TimeoutSeconds = 60;
    // The largest file the tool may write (RLIMIT_FSIZE; SIGXFSZ at its
    // default action, which the tool must ignore itself): a write past it
    // stores what fits, the next fails with EFBIG, as on a full disk. 0: no
    // limit.
    std::uint64_t FileSizeLimit = 0;
    // The most descriptors the tool may hold (RLIMIT_NOFILE), counted from a
    // table that holds only the three standard streams: every other
    // descriptor is closed before the tool starts. 0: no limit.
    int OpenFileLimit = 0;
    // The most memory the tool may map (RLIMIT_AS): an allocation past it
    // fails. 0: no limit.
    std::uint64_t AddressSpaceLimit = 0;
    // The most CPU time the tool may take, in seconds (RLIMIT_CPU: SIGXCPU
    // at the limit, SIGKILL ten seconds later). 0: no limit.
    int CpuTimeLimit = 0;
    // Signals that the tool starts with ignored, as under nohup or in a
    // background job; every other one starts at its default action.
    std::vector<int> IgnoredSignals;
    // Standard output a pipe whose reading end is closed: every write fails
    // with EPIPE.
    bool NoReader = false;
    // Called once the tool runs, with its process id and the descriptor its
    // standard output is read from, before any of that output is read: a
    // test may stop, signal and continue the tool here.
    std::function<void(int pid, int output)> During;
    // Once standard output holds this text, the keyboard interrupt (SIGINT,
    // which Wine hands a Windows program as Ctrl-C) goes to the tool, and
    // standard output is left unread for 300 ms. Empty: no interrupt.
    std::string InterruptAfter;
};

// Whether this build, and so every tool it runs, is compiled with a
// sanitizer, which maps far more memory than a tool does and reports a
// fault of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
inline constexpr bool SanitizedBuild =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool SanitizedBuild = false;
#endif

// A signal that a program starts with ignored, as under nohup or in a
// background job, and is then sent while the program works: it must stay
// ignored. The rows both programs are held to.
struct IgnoredSignalCase {
    const char* What;
    std::vector<std::string> Prefix;  // RunOptions::Prefix
    std::vector<int> Ignored;         // RunOptions::IgnoredSignals
    int Signal;
};
void PrintTo(const IgnoredSignalCase& c, std::ostream* os);
std::vector<IgnoredSignalCase> IgnoredSignalCases();

struct RunResult {
    std::string Output;   // standard output, as bytes (on a Wine console: WithoutWineEscapes)
    std::string Errors;   // standard error (the abort message when the console failed)
    int ExitStatus = -1;  // the exit code; 128 + the signal when killed
    bool TimedOut = false;
    // The peak resident size of the process run (the launcher's, where the
    // program runs under one).
    std::uint64_t PeakResidentBytes = 0;
};

// Wine's console draws the text a program writes onto a terminal with escapes
// of its own: it hides and shows the cursor around every write (ESC[?25l,
// ESC[?25h), clears the rest of the line where the text ends in blanks
// (ESC[K) and moves over those blanks when more text follows (ESC[nC). This
// is the text with those escapes removed and each move made that many
// blanks; blanks at the end of a line are lost. Any other escape stays.
std::string WithoutWineEscapes(const std::string& screen);

// The command that runs kalderex-pack, from KALDEREX_PACK_TOOL (its words,
// as for KALDEREX_TOOL); unset or empty: the native binary of this build.
std::vector<std::string> PackCommand();

// Runs kalderex-pack with the arguments in the working directory.
RunResult RunPack(const std::string& workDirectory, const std::vector<std::string>& arguments,
                  RunOptions options = {});

// Runs the tool with the arguments in the working directory.
RunResult RunKalderex(const std::string& workDirectory, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// The usual case: a scratch folder holding the archive as ArchiveName and
// an empty working directory "work" beside it; the tool runs in "work" on
// "../TEST.ARC" (or "../" and the name given).
struct Extraction {
    std::string ArchiveName = "TEST.ARC";
    TempDir Scratch;
    RunResult Result;
    std::string Log;                             // KALDEREX.LOG in work
    std::map<std::string, std::string> Tree;     // work, without KALDEREX.LOG
    std::map<std::string, std::string> Outside;  // the scratch folder, less work
    std::string Work() const { return Scratch / "work"; }
};
// prepare, when given, runs on the empty working directory first.
void Extract(Extraction& run, const std::string& archive, const RunOptions& options = {},
             const std::function<void(const std::string& work)>& prepare = {});

// A run that ends early: its archive, its exit status, the console's last
// line, the tree it leaves, and the log's last text (empty: the console's
// last line up to its "Runtime error").
struct EndCase {
    const char* What;
    std::string Archive;
    int Code;
    std::string ConsoleEnd;
    std::map<std::string, std::string> Files;
    std::string LogEnd = "";
    const char* NotOnWindows = nullptr;  // why the row does not apply there
};
void PrintTo(const EndCase& c, std::ostream* os);

// Extracts the case's archive and checks every part of its end, in bounded
// time, with nothing beside the working directory and the archive unchanged.
void ExpectEnd(const EndCase& c);

}  // namespace kalderex::test
