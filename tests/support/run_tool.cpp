#include "support/run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kalderex::test {

ToolHost TestedHost() {
    const char* host = std::getenv("KALDEREX_TOOL_HOST");
    const std::string name = host ? host : "";
    if (name.empty() || name == "posix") return ToolHost::Posix;
    if (name == "windows") return ToolHost::Windows;
    if (name == "web") return ToolHost::Web;
    throw std::runtime_error("KALDEREX_TOOL_HOST must be posix, windows or web, not " + name);
}

namespace {

// The words of a launcher variable, or the native binary when it is unset.
std::vector<std::string> CommandFrom(const char* variable, const char* binary) {
    const char* tool = std::getenv(variable);
    std::vector<std::string> words;
    std::istringstream command(tool ? tool : "");
    for (std::string word; command >> word;) words.push_back(word);
    if (words.empty()) words.push_back(binary);
    return words;
}

}  // namespace

std::vector<std::string> ToolCommand() { return CommandFrom("KALDEREX_TOOL", KALDEREX_BINARY); }

std::vector<std::string> PackCommand() {
    return CommandFrom("KALDEREX_PACK_TOOL", KALDEREX_PACK_BINARY);
}

namespace {

// The command line of the run: the prefix, the tool's command, the
// arguments. Made before the fork: the child of a process with other
// threads (the tests run tools from several at once) must not allocate, as
// another thread may have held the allocator's lock at the fork, and the
// child would wait for it for ever.
std::vector<std::string> CommandLine(const std::vector<std::string>& arguments,
                                     const RunOptions& options) {
    std::vector<std::string> words = options.Prefix;
    for (auto& word : options.Program.empty() ? ToolCommand() : options.Program)
        words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs in the child between fork and exec: no allocation.
[[noreturn]] void ExecTool(const std::string& workDirectory, char* const* argv,
                           const RunOptions& options) {
    if (::chdir(workDirectory.c_str()) != 0) ::_exit(120);
    // Every signal the tool meets starts at its default action, as from a
    // shell: an ignored signal stays ignored across exec, so a harness that
    // ignored SIGXFSZ would hide a tool that is killed by a file-size limit.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
    for (int signal : options.IgnoredSignals) ::signal(signal, SIG_IGN);
    // A tool that a test ends by a signal leaves no core file in the
    // scratch folders the tests look at.
    rlimit noCore{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
    if (options.CpuTimeLimit != 0) {
        const auto seconds = static_cast<rlim_t>(options.CpuTimeLimit);
        rlimit limit{seconds, seconds + 10};
        if (::setrlimit(RLIMIT_CPU, &limit) != 0) ::_exit(126);
    }
    if (options.FileSizeLimit != 0) {
        rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (options.OpenFileLimit != 0) {
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
        const auto most = static_cast<rlim_t>(options.OpenFileLimit);
        rlimit limit{most, most};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
    }
    if (options.AddressSpaceLimit != 0) {
        rlimit limit{options.AddressSpaceLimit, options.AddressSpaceLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    ::execvp(argv[0], argv);  // a launcher such as wine is found on PATH
    ::_exit(121);
}

// Reads every descriptor until it closes (and leaves the list), until done
// holds, or until the deadline passes (false).
bool Drain(
    std::vector<std::pair<int, std::string*>>& sources,
    std::chrono::steady_clock::time_point deadline,
    const std::function<bool()>& done = [] { return false; }) {
    while (!sources.empty() && !done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        std::vector<pollfd> fds;
        for (auto& source : sources) fds.push_back({source.first, POLLIN, 0});
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char chunk[65536];
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sources[i].second->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);  // a pseudo-terminal reports EIO when the child is gone
                sources.erase(sources.begin() + static_cast<long>(i));
            }
        }
    }
    return true;
}

RunResult RunOnce(const std::string& workDirectory, const std::vector<std::string>& arguments,
                  const RunOptions& options) {
    RunResult result;
    std::vector<std::string> words = CommandLine(arguments, options);
    std::vector<char*> argv = ArgumentVector(words);
    int errorPipe[2];
    if (options.ErrorsTerminal) {
        // The terminal's side for the child, its controller for the reader.
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{24, 400, 0, 0};
        if (::openpty(&errorPipe[0], &errorPipe[1], nullptr, &raw, &size) != 0)
            throw std::runtime_error("openpty failed");
    } else if (::pipe(errorPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int outputFd = -1;
    pid_t child;
    if (options.Terminal) {
        // A raw pseudo-terminal: the line discipline adds no CR and echoes nothing.
        termios raw{};
        ::cfmakeraw(&raw);
        // Wide enough that no line wraps: Wine's console redraws a wrapped line.
        winsize size{24, 400, 0, 0};
        child = ::forkpty(&outputFd, nullptr, &raw, &size);
        if (child == 0) {
            ::dup2(errorPipe[1], STDERR_FILENO);
            ExecTool(workDirectory, argv.data(), options);
        }
    } else {
        int outputPipe[2];
        if (::pipe(outputPipe) != 0) throw std::runtime_error("pipe failed");
        child = ::fork();
        if (child == 0) {
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::dup2(outputPipe[1], STDOUT_FILENO);
            if (options.NoReader) {
                int broken[2];
                if (::pipe(broken) != 0) ::_exit(123);
                ::dup2(broken[1], STDOUT_FILENO);
                ::close(broken[0]);
                ::close(broken[1]);
                ::close(outputPipe[1]);
            }
            ::dup2(errorPipe[1], STDERR_FILENO);
            ::close(outputPipe[0]);
            ::close(errorPipe[0]);
            ExecTool(workDirectory, argv.data(), options);
        }
        ::close(outputPipe[1]);
        outputFd = outputPipe[0];
    }
    if (child < 0) throw std::runtime_error("fork failed");
    ::close(errorPipe[1]);
    if (options.During) options.During(child, outputFd);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
    std::vector<std::pair<int, std::string*>> sources = {{outputFd, &result.Output},
                                                         {errorPipe[0], &result.Errors}};
    if (!options.InterruptAfter.empty()) {
        // Reading stops for a while, so that a tool still writing fills the
        // pipe and waits in a console write when the interrupt comes.
        (void)Drain(sources, deadline, [&] {
            return result.Output.find(options.InterruptAfter) != std::string::npos;
        });
        ::kill(child, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!Drain(sources, deadline)) {
        result.TimedOut = true;
        ::kill(child, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    result.PeakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (options.Terminal && TestedHost() == ToolHost::Windows) {
        result.Output = WithoutWineEscapes(result.Output);
    }
    return result;
}

}  // namespace

RunResult RunKalderex(const std::string& workDirectory, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
    RunResult result = RunOnce(workDirectory, arguments, options);
    // Under a heavy load Wine now and then ends with 1 before the program
    // has run: nothing on standard output, which neither program ends with
    // 1 with (kalderex writes its banner first, kalderex-pack's status 1
    // comes with its summary). Such a run touched nothing, so it is run
    // again; a run with a step of its own in the middle is not, since the
    // step may have acted.
    for (int again = 0; again < 2 && TestedHost() == ToolHost::Windows && !result.TimedOut &&
                        result.ExitStatus == 1 && result.Output.empty() &&
                        result.Errors.find("Runtime error") == std::string::npos &&
                        !options.During && options.InterruptAfter.empty();
         ++again) {
        std::fprintf(stderr, "Wine ended with 1 before the program ran (%s); running it again\n",
                     result.Errors.c_str());
        result = RunOnce(workDirectory, arguments, options);
    }
    return result;
}

RunResult RunPack(const std::string& workDirectory, const std::vector<std::string>& arguments,
                  RunOptions options) {
    options.Program = PackCommand();
    return RunKalderex(workDirectory, arguments, options);
}

void PrintTo(const IgnoredSignalCase& c, std::ostream* os) { *os << c.What; }

std::vector<IgnoredSignalCase> IgnoredSignalCases() {
    return {{"SIGHUP under nohup", {"nohup"}, {}, SIGHUP},
            {"SIGINT in a background job", {}, {SIGINT, SIGQUIT}, SIGINT},
            {"SIGTERM ignored", {}, {SIGTERM}, SIGTERM},
            {"SIGUSR1 ignored", {}, {SIGUSR1}, SIGUSR1}};
}

std::string WithoutWineEscapes(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size();) {
        if (screen.compare(i, 6, "\x1B[?25l") == 0 || screen.compare(i, 6, "\x1B[?25h") == 0) {
            i += 6;
            continue;
        }
        if (screen.compare(i, 3, "\x1B[K") == 0) {
            i += 3;
            continue;
        }
        if (screen.compare(i, 2, "\x1B[") == 0) {
            std::size_t end = screen.find_first_not_of("0123456789", i + 2);
            if (end != std::string::npos && end > i + 2 && screen[end] == 'C') {
                text.append(std::stoul(screen.substr(i + 2, end - i - 2)), ' ');
                i = end + 1;
                continue;
            }
        }
        text += screen[i++];
    }
    return text;
}

void Extract(Extraction& run, const std::string& archive, const RunOptions& options,
             const std::function<void(const std::string& work)>& prepare) {
    WriteFile(run.Scratch / run.ArchiveName, archive);
    fs::create_directory(run.Work());
    if (prepare) prepare(run.Work());
    if (!options.Prefix.empty()) {
        fs::permissions(run.Scratch.Path(), fs::perms::all);
        fs::permissions(run.Work(), fs::perms::all);
    }
    run.Result = RunKalderex(run.Work(), {"../" + run.ArchiveName}, options);
    run.Log = ReadFile(run.Work() + "/KALDEREX.LOG");
    run.Tree = ListTree(run.Work());
    run.Tree.erase("KALDEREX.LOG");
    run.Outside = ListTree(run.Scratch.Path());
    for (auto it = run.Outside.begin(); it != run.Outside.end();) {
        it = it->first.rfind("work/", 0) == 0 ? run.Outside.erase(it) : std::next(it);
    }
}

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.What; }

void ExpectEnd(const EndCase& c) {
    if (c.NotOnWindows != nullptr) KALDEREX_SKIP_ON(Windows, c.NotOnWindows);
    Extraction run;
    Extract(run, c.Archive, {.TimeoutSeconds = 20});
    ASSERT_FALSE(run.Result.TimedOut);
    EXPECT_EQ(run.Result.ExitStatus, c.Code);
    const std::string& out = run.Result.Output;
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.rfind("\r\n", out.size() - 3) + 2), c.ConsoleEnd);
    EXPECT_EQ(run.Tree, c.Files);
    EXPECT_EQ(run.Outside, (std::map<std::string, std::string>{{"TEST.ARC", c.Archive}}));
    // The log is the run's own and holds every line before the end.
    EXPECT_TRUE(run.Log.starts_with(LogHeading()));
    const std::string end =
        c.LogEnd.empty() ? c.ConsoleEnd.substr(0, c.ConsoleEnd.find("Runtime error")) : c.LogEnd;
    EXPECT_TRUE(run.Log.ends_with(end))
        << run.Log.substr(run.Log.size() > 200 ? run.Log.size() - 200 : 0);
}

}  // namespace kalderex::test
