// Fuzz target: the whole run, in process, on the input as the archive. A
// private temporary folder holds root/IN.ARC, root/OUTSIDE and root/work;
// each input is written to IN.ARC and extracted by a fresh run in a fresh
// work with the parameter "../IN.ARC", its console on /dev/null. Work is
// empty for most inputs; for every fourth (by the input's size) it already
// holds what a user's folder may: a file, a symbolic link to IN.ARC, to
// OUTSIDE and to root, a dangling one, and a second name of OUTSIDE. After
// every input: the run returned "complete" with every file closed, or ended
// with one of the codes an archive can cause; once its objects are gone, no
// descriptor is left open; nothing appeared outside work (root, each folder
// above it up to the private one, and "/" hold what they held); IN.ARC and
// OUTSIDE are unchanged; the log is there.
//
// And the run did what its archive says, held to a walk of the input's
// tables of its own (run_reference.h): the log is the run's lines up to
// where it ended (run_log.h), which tells how far the run got; it ended
// only where it may (a short read of the tables or of an entry's data,
// with 100, or an output path refused or not made, with 5 or 3); every file
// in work is the file of the last entry the run reached for its path, as
// the reference decoder gives it (for the entry it ended in, the beginning
// that an early end leaves), or the log, or what was there before and no
// entry wrote; no entry's file is missing. Then work is removed, made anew
// as before, and the input extracted once more with the run pinned to one
// processor (no workers ahead): its status, console, log and every file in
// work must be the first run's, byte for byte.
// The console is a memory file, read back after each run.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "fuzz_check.h"
#include "host/process.h"
#include "run_log.h"
#include "run_reference.h"
#include "scratch_folder.h"
#include "support/abort_trap.h"
#include "support/files.h"

namespace kalderex::fuzz {
namespace {

namespace fs = std::filesystem;

// The folders between the private one and root: an escape of up to this
// many levels above root lands in a folder that is watched.
constexpr int WatchedLevels = 8;

std::set<std::string> Names(const fs::path& folder);

struct Scene {
    std::set<std::string> FileSystemRoot;  // what "/" held at the start
    std::vector<fs::path> Ancestors;       // the private folder first; each holds the next
    fs::path Root;
    fs::path Archive;
    fs::path Outside;  // a file beside work that links in work lead to
    fs::path Work;
    int Console = -1;
    int Home = -1;         // the process's own current directory
    cpu_set_t Processors;  // those the process may use
    cpu_set_t One;         // the first of them
};

void RemovePrivateFolder();

Scene& TheScene() {
    static Scene* scene = [] {
        auto* made = new Scene;
        fs::path folder = MakeScratchFolder("kalderex-run-fuzz");
        for (int level = 0; level < WatchedLevels; ++level) {
            made->Ancestors.push_back(folder);
            folder /= "up" + std::to_string(level);
            fs::create_directory(folder);
        }
        made->Ancestors.push_back(folder);
        made->Root = folder / "root";
        fs::create_directory(made->Root);
        made->Archive = made->Root / "IN.ARC";
        made->Outside = made->Root / "OUTSIDE";
        made->Work = made->Root / "work";
        made->Console = ::memfd_create("console", MFD_CLOEXEC);
        FUZZ_CHECK(::sched_getaffinity(0, sizeof made->Processors, &made->Processors) == 0);
        CPU_ZERO(&made->One);
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &made->Processors)) continue;
            CPU_SET(cpu, &made->One);
            break;
        }
        made->Home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FUZZ_CHECK(made->Console >= 0 && made->Home >= 0);
        made->FileSystemRoot = Names("/");
        std::atexit(RemovePrivateFolder);
        return made;
    }();
    return *scene;
}

void RemovePrivateFolder() {
    std::error_code ignored;
    fs::remove_all(TheScene().Ancestors.front(), ignored);
}

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string ReadAll(const fs::path& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    char block[4096];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

void WriteAll(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

constexpr std::string_view OutsideBytes = "not the run's to write\n";

// What a user's folder may hold before the run, names an archive is likely
// to use among them: a file, links to the archive, to a file and a folder
// outside, a dangling link, a second name of the file outside.
void Furnish(const Scene& scene) {
    WriteAll(scene.Work / "A", "old\n");
    fs::create_symlink("../IN.ARC", scene.Work / "B");
    fs::create_symlink("../OUTSIDE", scene.Work / "KALDEREX.LOG");
    fs::create_directory_symlink("..", scene.Work / "C");
    fs::create_symlink("nowhere", scene.Work / "D");
    fs::create_hard_link(scene.Outside, scene.Work / "E");
}

// What stands at a path below work: a file with its bytes, a symbolic link
// with its target.
struct Item {
    bool Link = false;
    std::string Bytes;
    bool operator==(const Item&) const = default;
};

// Every file and link below work (directories left out), by its path there,
// never following a link.
std::map<std::string, Item> Items(const fs::path& work) {
    std::map<std::string, Item> items;
    for (auto it = fs::recursive_directory_iterator(work); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status status = it->symlink_status();
        if (fs::is_directory(status)) continue;
        const std::string path = it->path().lexically_relative(work).string();
        if (fs::is_symlink(status)) {
            items[path] = {true, fs::read_symlink(it->path()).string()};
        } else {
            FUZZ_CHECK(fs::is_regular_file(status));
            items[path] = {false, ReadAll(it->path())};
        }
    }
    return items;
}

// What Furnish leaves where no entry writes.
std::map<std::string, Item> Furnished() {
    return {{"A", {false, "old\n"}},
            {"B", {true, "../IN.ARC"}},
            {"C", {true, ".."}},
            {"D", {true, "nowhere"}},
            {"E", {false, std::string(OutsideBytes)}}};
}

[[noreturn]] void Differs(const std::string& path, const char* what) {
    std::fprintf(stderr, "work/%s: %s\n", path.c_str(), what);
    std::abort();
}

bool MakesAFile(const ReferenceEntry& entry) {
    return entry.FileId == StoredId || entry.FileId == CompressedId;
}

// Holds the run to its archive: how far the log says it got, whether it may
// end there, and the files it leaves in work.
void CheckAgainstTheArchive(std::string_view archive, const std::string& logText, bool ended,
                            int status, bool furnished, const fs::path& work) {
    const ReferenceRun reference = WalkArchive(archive);
    const LogProgress progress = ReadProgress(logText, reference);
    FUZZ_CHECK(progress.PhaseReached == reference.HeaderRead);

    // The files the entries the run reached wrote, the last for each path.
    std::map<std::string, Item> expected;
    for (const ReferenceEntry* entry : progress.Done) {
        if (!MakesAFile(*entry)) continue;
        FUZZ_CHECK(entry->Writable && !entry->DataEndsShort);
        expected[entry->TreePath] = {false, entry->Bytes};
    }
    if (!ended) {
        FUZZ_CHECK(progress.PassEnded);
        FUZZ_CHECK(progress.Rest == "\r\n\xFE Clearing up and closing files... complete\r\n");
    } else {
        // The log ends where the run did.
        FUZZ_CHECK(!progress.PassEnded && progress.Rest.empty());
        if (const ReferenceEntry* entry = progress.Stopped) {
            FUZZ_CHECK(MakesAFile(*entry));
            if (status == 100) {
                // In its data, which runs short: the file holds its beginning.
                FUZZ_CHECK(entry->Writable && entry->DataEndsShort);
                FUZZ_CHECK(progress.Where ==
                           (entry->FileId == StoredId ? StoppedAt::Report : StoppedAt::Fields));
                expected[entry->TreePath] = {false, entry->Bytes};
            } else {
                // At its file, refused (a path out of the tree always) or not
                // made: nothing changes there.
                FUZZ_CHECK(progress.Where == StoppedAt::Report);
                FUZZ_CHECK(entry->Inside || status == 5);
            }
        } else {
            // Between the pieces of the tables: the read of the next came up
            // short, and every piece before it is in the log.
            FUZZ_CHECK(status == 100);
            FUZZ_CHECK(progress.NamesLogged == reference.Names.size());
            FUZZ_CHECK(progress.BlocksLogged == reference.Blocks.size());
            std::size_t entries = 0;
            for (const ReferenceBlock& block : reference.Blocks) entries += block.Entries.size();
            FUZZ_CHECK(progress.Done.size() == entries);
            FUZZ_CHECK(!reference.TablesRead);
        }
    }

    std::map<std::string, Item> items = Items(work);
    items.erase("KALDEREX.LOG");
    if (furnished) {
        for (const auto& [path, item] : Furnished())
            if (!expected.contains(path)) expected[path] = item;
    }
    for (const auto& [path, item] : items) {
        auto wanted = expected.find(path);
        if (wanted == expected.end()) Differs(path, "no entry the run reached names it");
        if (!(item == wanted->second)) Differs(path, "not what its last entry gives");
    }
    for (const auto& [path, item] : expected)
        if (!items.contains(path)) Differs(path, "missing");
}

}  // namespace
}  // namespace kalderex::fuzz

namespace kalderex::fuzz {
namespace {

// What one run left: its end, its console and log, and work.
struct Outcome {
    int Status = -1;
    bool Ended = false;
    std::string Console;
    std::string Log;
    std::map<std::string, Item> Work;
    bool operator==(const Outcome&) const = default;
};

std::string ConsoleBytes(int console) {
    std::string bytes;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(console, block, sizeof block, at);
        FUZZ_CHECK(got >= 0);
        if (got == 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
        at += got;
    }
    return bytes;
}

}  // namespace
}  // namespace kalderex::fuzz

// One run on the input in a fresh work, as the process may run it (with
// workers ahead when it may use two processors or more), or pinned to one
// processor; checks what every run must leave and returns its outcome.
static kalderex::fuzz::Outcome RunOnce(std::string_view input, bool pinned) {
    using namespace kalderex;
    using namespace kalderex::fuzz;
    const Scene& scene = TheScene();
    const std::size_t size = input.size();
    FUZZ_CHECK(::mkdir(scene.Work.c_str(), 0777) == 0);
    if (size % 4 == 3) Furnish(scene);
    FUZZ_CHECK(::ftruncate(scene.Console, 0) == 0);
    FUZZ_CHECK(::lseek(scene.Console, 0, SEEK_SET) == 0);
    const std::set<std::string> openBefore = test::OpenDescriptors();
    FUZZ_CHECK(::chdir(scene.Work.c_str()) == 0);
    if (pinned) FUZZ_CHECK(::sched_setaffinity(0, sizeof scene.One, &scene.One) == 0);

    std::unique_ptr<RunObjects> run(new RunObjects);
    PrepareConsole(run->Channels, scene.Console);
    test::TrapEnd(run->Channels);
    host::ClearInterrupt();
    int status = -1;
    bool ended = false;
    try {
        status = Run(*run, {"../IN.ARC"});
    } catch (const test::Ended& end) {
        status = end.Status;
        ended = true;
    }
    FUZZ_CHECK(::fchdir(scene.Home) == 0);
    if (pinned) FUZZ_CHECK(::sched_setaffinity(0, sizeof scene.Processors, &scene.Processors) == 0);

    // The log is closed either way; a run that completes has closed every
    // file itself.
    FUZZ_CHECK(run->Channels.Log.File == host::NoFile);
    if (ended) {
        // 100: the archive ends early; 5: a refused or unusable output
        // path; 3: an output path into a directory that is not there.
        FUZZ_CHECK(status == 100 || status == 5 || status == 3);
    } else {
        FUZZ_CHECK(status == ExitComplete);
        FUZZ_CHECK(run->Source.File == host::NoFile);
        FUZZ_CHECK(run->Output.File == host::NoFile);
    }
    // Once the objects are gone, no descriptor is left open by the run
    // however it ended (the archive, the output file, the kept output
    // directory), and none of the process's is closed.
    run.reset();
    FUZZ_CHECK(test::OpenDescriptors() == openBefore);

    // Nothing outside work.
    FUZZ_CHECK(Names(scene.Root) == (std::set<std::string>{"IN.ARC", "OUTSIDE", "work"}));
    FUZZ_CHECK(ReadAll(scene.Outside) == OutsideBytes);
    for (std::size_t i = 0; i + 1 < scene.Ancestors.size(); ++i) {
        FUZZ_CHECK(Names(scene.Ancestors[i]) ==
                   std::set<std::string>{scene.Ancestors[i + 1].filename().string()});
    }
    FUZZ_CHECK(Names(scene.Ancestors.back()) == std::set<std::string>{"root"});
    // Where a name that begins with a slash or a backslash would land.
    FUZZ_CHECK(Names("/") == scene.FileSystemRoot);
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(scene.Archive)));
    FUZZ_CHECK(ReadAll(scene.Archive) == input);

    // The log is a file of its own in work, a link there replaced.
    const fs::path log = scene.Work / "KALDEREX.LOG";
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(log)));
    const std::string logText = ReadAll(log);
    FUZZ_CHECK(logText.starts_with("Log file for KALDEREX\r\n"));
    CheckAgainstTheArchive(input, logText, ended, status, size % 4 == 3, scene.Work);

    Outcome outcome{status, ended, ConsoleBytes(scene.Console), logText, Items(scene.Work)};
    fs::remove_all(scene.Work);
    return outcome;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalderex::fuzz;
    const Scene& scene = TheScene();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    WriteAll(scene.Archive, input);
    WriteAll(scene.Outside, OutsideBytes);
    const Outcome free = RunOnce(input, false);
    const Outcome pinned = RunOnce(input, true);
    if (!(free == pinned)) {
        std::fprintf(
            stderr, "the run with workers and the run on one processor differ:%s%s%s%s%s\n",
            free.Status != pinned.Status ? " status" : "", free.Ended != pinned.Ended ? " end" : "",
            free.Console != pinned.Console ? " console" : "", free.Log != pinned.Log ? " log" : "",
            free.Work != pinned.Work ? " work" : "");
        std::abort();
    }
    return 0;
}
