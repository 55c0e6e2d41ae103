// Runs of a long archive, whatever the number of threads the tool may use
// for them: each row runs the tool pinned to one processor (taskset), where
// the pass runs on its main thread alone, and pinned to two and to three
// and as it starts (every processor), and every run must agree with the
// first byte for byte: the console, the log, every
// path and every file of the tree, what lies beside the working directory
// and the exit status. The rows end at an entry in the middle of more than a
// thousand (the archive cut short in its data, a file-size limit, a level
// that cannot be walked, a refused name, a read-only file) with hundreds of
// entries behind it, in several directories and in one that holds hundreds
// of files, so any work done ahead of the report shows as a difference.
//
// A run stopped by a signal does not stop at the same entry twice. Those
// rows hold the run to what every stop must leave instead: the signal's end,
// no file of an entry that the console has not reported, and every entry
// that was reported finished whole. SIGKILL, which the process never sees,
// may leave the files of the entries ahead under their own names, whole or
// in part, at most one window of them, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "extract/ahead_plan.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/run_tool.h"
#include "support/tool_watch.h"

namespace kalderex {
namespace {

using namespace test;
namespace fs = std::filesystem;

// --- The archive --------------------------------------------------------------

// The directories in table order: nested levels, and MANY, which holds
// hundreds of files, behind D5, where most rows end.
const std::vector<std::string> DirectoryNames = {
    ".",  "D0", "D1", "D2", "D3",   "D3\\SUB", "D3\\SUB\\DEEP",
    "D4", "D5", "D6", "D7", "MANY", "D8",      "D9"};
constexpr int EntriesPerDirectory = 55;
constexpr int EntriesInMany = 400;

// An entry of the archive by its directory block and its place in it.
struct Spot {
    std::size_t Directory;
    std::size_t Entry;
};
constexpr Spot InD5{8, 30};      // 470 entries before it, 644 behind it
constexpr Spot InMany{11, 150};  // 249 files of the same directory behind it

// Text that codes to about half its size: lines of words of a small
// vocabulary and lines of random bytes, in turn at random.
std::string MixedText(std::size_t size, unsigned seed) {
    static const char* const words[] = {"warp",   "shield", "phaser",  "torpedo", "sensor",
                                        "bridge", "cadet",  "academy", "nebula",  "sector"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        if (random() % 2 == 0) {
            for (int i = 0; i < 60; ++i) text += static_cast<char>(random() % 256);
        } else {
            for (int i = 0; i < 8; ++i) text += std::string(words[random() % 10]) + ' ';
        }
        text += "\r\n";
    }
    return text.substr(0, size);
}

// A compressed entry of several chunks, the bytes it decodes to given.
EntryLayout ChunkedEntry(const std::string& name, const std::string& decoded) {
    const std::string stream = PackStream(decoded);
    // Every chunk is at most 32769 bytes long: this one has three or more.
    EXPECT_GT(stream.size(), 2u * 32769u) << name;
    return Compressed(name, stream, static_cast<std::int32_t>(decoded.size()));
}

// A compressed entry of about streamBytes of chunk stream, made chunk by
// chunk (coding megabytes of text would take too long): raw chunks of
// random bytes, compressed chunks of text, and compressed chunks of a run of
// one byte, which decode to about eight times their payload, so that equal
// lengths of stream decode to very different sizes.
struct LargeEntry {
    EntryLayout Entry;
    std::string Decoded;
};

LargeEntry MakeLargeEntry(const std::string& name, std::size_t streamBytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string stream;
    std::string decoded;
    while (stream.size() < streamBytes) {
        std::string data;
        switch (random() % 4) {
            case 0:
            case 1:
                data.resize(1000 + random() % (MaxPayload - 1000 + 1));
                for (char& byte : data) byte = static_cast<char>(random());
                stream += RawChunk(data);
                break;
            case 2:
                data = MixedText(20000 + random() % 10000, static_cast<unsigned>(random()));
                stream += CompressedChunk(data);
                break;
            default:
                data.assign(100 * 1024 + random() % (140 * 1024), static_cast<char>(random()));
                stream += CompressedChunk(data);
                break;
        }
        decoded += data;
    }
    return {Compressed(name, stream, static_cast<std::int32_t>(decoded.size())),
            std::move(decoded)};
}

// The archive with what each entry's file must hold once the entry is done
// (Decoded[d][e] for entry e of block d; unused for an unknown entry).
struct Fixture {
    ArchiveLayout Layout;
    std::vector<std::vector<std::string>> Decoded;

    void Put(Spot at, EntryLayout entry, std::string decoded) {
        Layout.Directories[at.Directory].Entries[at.Entry] = std::move(entry);
        Decoded[at.Directory][at.Entry] = std::move(decoded);
    }
    const EntryLayout& At(Spot at) const {
        return Layout.Directories[at.Directory].Entries[at.Entry];
    }
    // A large compressed entry at the spot, under the name of the entry there.
    const std::string& PutLarge(Spot at, std::size_t streamBytes, unsigned seed) {
        LargeEntry large = MakeLargeEntry(At(at).Name, streamBytes, seed);
        Put(at, std::move(large.Entry), std::move(large.Decoded));
        return Decoded[at.Directory][at.Entry];
    }
};

// 1115 entries: small stored and compressed ones, empty ones, some of an
// unknown format, three compressed entries of several chunks, and names that
// come twice in a directory (stored then compressed, and side by side), of
// which the later entry remains.
Fixture MakeFixture() {
    Fixture fixture;
    int serial = 0;
    for (std::size_t d = 0; d < DirectoryNames.size(); ++d) {
        const std::string& directory = DirectoryNames[d];
        DirectoryLayout block{directory, {}};
        std::vector<std::string> decoded;
        const int count = directory == "MANY" ? EntriesInMany : EntriesPerDirectory;
        for (int j = 0; j < count; ++j, ++serial) {
            char number[16];
            std::snprintf(number, sizeof number, "%03d", j);
            const std::string content =
                "#" + std::to_string(serial) + " " + directory + "\r\n" +
                Text(static_cast<std::size_t>((j * 37 + static_cast<int>(d) * 11) % 300));
            if (j % 11 == 7) {
                block.Entries.push_back(Compressed(std::string("C") + number + ".BIN",
                                                   CompressedChunk(content),
                                                   static_cast<std::int32_t>(content.size())));
                decoded.push_back(content);
            } else if (j % 29 == 13) {
                block.Entries.push_back(Unknown(std::string("U") + number + ".DAT", 0));
                decoded.push_back("");
            } else {
                const std::string stored = j % 17 == 3 ? "" : content;
                block.Entries.push_back(Stored(std::string("F") + number + ".TXT", stored));
                decoded.push_back(stored);
            }
        }
        fixture.Layout.Directories.push_back(std::move(block));
        fixture.Decoded.push_back(std::move(decoded));
    }
    const auto chunked = [&](Spot at, std::size_t size, unsigned seed) {
        const std::string decoded = MixedText(size, seed);
        fixture.Put(at, ChunkedEntry(fixture.At(at).Name, decoded), decoded);
    };
    chunked({2, 20}, 200 * 1024, 1);   // D1
    chunked({7, 10}, 150 * 1024, 2);   // D4
    chunked({12, 40}, 180 * 1024, 3);  // D8
    // D2\F005.TXT is stored, then written again by a compressed entry.
    fixture.Layout.Directories[3].Entries[40].Name = "F005.TXT";
    // MANY\F200.TXT twice in a row.
    fixture.Layout.Directories[11].Entries[201].Name = "F200.TXT";
    // Names that hold levels of their own: D3\SUB\F010.TXT among the files
    // of D3, and D4\F029.TXT spelt again as D4\.\F029.TXT by the next
    // entry, which remains.
    fixture.Layout.Directories[4].Entries[10].Name = "SUB\\F010.TXT";
    fixture.Layout.Directories[7].Entries[30].Name = ".\\F029.TXT";
    // A last block whose directory is D6 spelt again: its F021.TXT
    // replaces the one of the block of D6, its F100.TXT is new.
    DirectoryLayout again{"D6\\.", {}};
    std::vector<std::string> againDecoded;
    for (const char* name : {"F021.TXT", "F100.TXT"}) {
        const std::string content = std::string("again: ") + name + "\r\n" + Text(200);
        again.Entries.push_back(Stored(name, content));
        againDecoded.push_back(content);
    }
    fixture.Layout.Directories.push_back(std::move(again));
    fixture.Decoded.push_back(std::move(againDecoded));
    return fixture;
}

// Built once: the chunked entries take a while to code.
const Fixture& BaseFixture() {
    static const Fixture fixture = MakeFixture();
    return fixture;
}

std::string DosPath(const std::string& directory, const std::string& name) {
    return directory + "\\" + name;
}

// The path below the working directory, as the POSIX host names it.
// "." and empty levels name the level above, as path lookup takes them.
std::string TreePath(const std::string& directory, const std::string& name) {
    std::string path = directory + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string tree;
    for (std::size_t start = 0, end = 0; start <= path.size(); start = end + 1) {
        end = std::min(path.find('/', start), path.size());
        const std::string level = path.substr(start, end - start);
        if (level == "." || (level.empty() && end < path.size())) continue;
        tree += (tree.empty() ? "" : "/") + level;
    }
    return tree;
}

bool MakesAFile(const EntryLayout& entry) { return entry.FileId == 32 || entry.FileId == 64; }

// Every entry in archive order.
struct Listed {
    std::string Dos, Tree;
    bool File;
    const std::string* Decoded;
};
std::vector<Listed> AllEntries(const Fixture& fixture) {
    std::vector<Listed> all;
    for (std::size_t d = 0; d < fixture.Layout.Directories.size(); ++d) {
        const auto& block = fixture.Layout.Directories[d];
        for (std::size_t e = 0; e < block.Entries.size(); ++e) {
            all.push_back({DosPath(block.Name, block.Entries[e].Name),
                           TreePath(block.Name, block.Entries[e].Name),
                           MakesAFile(block.Entries[e]), &fixture.Decoded[d][e]});
        }
    }
    return all;
}

// Every directory level the archive names.
Tree Directories(const Fixture& fixture) {
    Tree tree;
    for (const auto& block : fixture.Layout.Directories) {
        if (block.Name == ".") continue;
        const std::string path = TreePath(block.Name, "");
        for (std::size_t end = path.find('/'); end != std::string::npos;
             end = path.find('/', end + 1))
            tree[path.substr(0, end + 1)] = "";
    }
    return tree;
}

// The tree a complete run leaves: the directories, and at each path the
// file of the last entry that writes it.
Tree CompleteTree(const Fixture& fixture) {
    Tree tree = Directories(fixture);
    for (const Listed& entry : AllEntries(fixture))
        if (entry.File) tree[entry.Tree] = *entry.Decoded;
    return tree;
}

// Where the data area of the entry begins: the builder places every area
// without an offset behind the tables, in entry order.
std::size_t DataOffset(const Fixture& fixture, Spot at) {
    std::size_t offset = TablesSize(fixture.Layout) + fixture.Layout.Trailer.size();
    for (std::size_t d = 0; d < fixture.Layout.Directories.size(); ++d) {
        const auto& entries = fixture.Layout.Directories[d].Entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            if (d == at.Directory && e == at.Entry) return offset;
            if (!entries[e].FileOffset) offset += entries[e].Data.size();
        }
    }
    throw std::out_of_range("no such entry");
}

// The paths of the "Extracting" lines of a transcript, in order. A line that
// was cut off counts once its "Extracting " is there.
std::vector<std::string> ReportedPaths(const std::string& transcript) {
    std::vector<std::string> paths;
    const std::string open = "\nExtracting ";
    for (std::size_t at = transcript.find(open); at != std::string::npos;
         at = transcript.find(open, at + 1)) {
        const std::size_t start = at + open.size();
        const std::size_t end = transcript.find("... ", start);
        paths.push_back(transcript.substr(start, end == std::string::npos ? end : end - start));
    }
    return paths;
}

// --- Who runs the tool ------------------------------------------------------

// The prefix that pins the tool to the first processor this process may use,
// or empty with the reason why a row cannot compare with a pinned run here.
struct Pinning {
    std::vector<std::string> Prefix;
    std::string Why;
};

Pinning FindPinning() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return {{}, "no processor affinity here"};
    if (CPU_COUNT(&set) < 2)
        return {{}, "the tests may use one processor: both runs would be the serial one"};
    std::size_t first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    std::vector<std::string> prefix = {"taskset", "-c", std::to_string(first)};
    TempDir dir;
    RunResult probe = RunKalderex(dir.Path(), {}, {.Prefix = prefix});
    if (probe.ExitStatus != 64)
        return {
            {},
            "taskset cannot run the tool here (status " + std::to_string(probe.ExitStatus) + ")"};
    return {prefix, ""};
}

const Pinning& OneProcessor() {
    static const Pinning pinning = FindPinning();
    return pinning;
}

// Root may write a read-only file: as root, the rows that need a user run
// the tool as "nobody"; otherwise as the user the tests run as.
std::vector<std::string> AsNobody() {
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

struct Unprivileged {
    bool Possible = true;
    std::vector<std::string> Prefix;
};

Unprivileged FindUnprivileged() {
    if (::geteuid() != 0) return {};
    if (::access("/usr/bin/setpriv", X_OK) != 0) return {false, {}};
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);
    RunResult probe = RunKalderex(dir.Path(), {}, {.Prefix = AsNobody()});
    if (probe.ExitStatus != 64) return {false, {}};
    return {true, AsNobody()};
}

const Unprivileged& AUser() {
    static const Unprivileged user = FindUnprivileged();
    return user;
}

// A directory made before the run that the run, whoever runs it, may write.
void PlantDirectory(const std::string& path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::all);
}

// The first count processors this process may use, as taskset names them
// ("0,1,2"); empty when it may use fewer.
std::string FirstProcessors(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "";
    std::string list;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
        --count;
    }
    return count == 0 ? list : "";
}

// --- Comparing two runs -------------------------------------------------------

// Where two texts first differ, with some bytes of each around it.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at byte " + std::to_string(at) + ":\n  [" + a.substr(from, 160) +
           "]\n  [" + b.substr(from, 160) + "]";
}

// The paths where two trees differ, at most ten.
std::string TreeDifference(const Tree& a, const Tree& b) {
    std::string text;
    int shown = 0;
    for (const auto& [path, content] : a) {
        auto other = b.find(path);
        if (other == b.end()) {
            text += "\n  only in the first: " + path;
        } else if (other->second != content) {
            text += "\n  differs: " + path + " (" + std::to_string(content.size()) + " and " +
                    std::to_string(other->second.size()) + " bytes)";
        } else {
            continue;
        }
        if (++shown == 10) return text;
    }
    for (const auto& [path, content] : b) {
        if (a.contains(path)) continue;
        text += "\n  only in the second: " + path;
        if (++shown == 10) return text;
    }
    return text;
}

// --- Rows that end where a serial run ends ----------------------------------

struct Scene {
    Fixture Archive = BaseFixture();
    std::size_t Size = 0;  // when set, the archive is cut to this many bytes
    RunOptions Options;
    // Runs on the empty working directory before the tool; may put files
    // beside it too, which Outside then lists.
    std::function<void(const std::string& work)> Prepare;
    Tree Outside;  // beside the working directory after the run, the archive left out
    bool AsUser = false;
    // How the serial run ends: its status, and the last entry it reports
    // (empty: the archive's last).
    int Status = 0;
    std::string EndsAt;
};

Scene CompleteRun() {
    Scene scene;
    // A file and a symbolic link already at final names: both replaced,
    // what the link points to untouched.
    scene.Prepare = [](const std::string& work) {
        PlantDirectory(work + "/D4");
        PlantDirectory(work + "/D6");
        WriteFile(work + "/D4/F012.TXT", std::string(5000, 'o'));
        ::chmod((work + "/D4/F012.TXT").c_str(), 0666);
        WriteFile(work + "/../TARGET", "outside, never written");
        fs::create_symlink("../../TARGET", work + "/D6/F021.TXT");
    };
    scene.Outside = {{"TARGET", "outside, never written"}};
    return scene;
}

// A file the run may not write, at the final name of an entry in the middle.
Scene ReadOnlyFile() {
    Scene scene;
    scene.AsUser = true;
    scene.Prepare = [](const std::string& work) {
        PlantDirectory(work + "/D5");
        WriteFile(work + "/D5/F030.TXT", "kept as it is");
        ::chmod((work + "/D5/F030.TXT").c_str(), 0444);
    };
    scene.Status = 5;
    scene.EndsAt = "D5\\F030.TXT";
    return scene;
}

// The archive ends inside the data of one entry: every entry behind it in
// the table points past the end of the file.
Scene CutInStoredData() {
    Scene scene;
    const std::string content = "#470 D5\r\n" + Text(20000);
    scene.Archive.Put(InD5, Stored("F030.TXT", content), content);
    scene.Size = DataOffset(scene.Archive, InD5) + 12345;
    scene.Status = 100;
    scene.EndsAt = "D5\\F030.TXT";
    return scene;
}

// ... inside the third of the chunks of a compressed entry, in the
// directory of many files.
Scene CutInChunks() {
    Scene scene;
    const std::string decoded = MixedText(160 * 1024, 4);
    scene.Archive.Put(InMany, ChunkedEntry("F150.TXT", decoded), decoded);
    scene.Size = DataOffset(scene.Archive, InMany) + 2 * 32769 + 1000;
    scene.Status = 100;
    scene.EndsAt = "MANY\\F150.TXT";
    return scene;
}

// A file-size limit that one entry in the middle passes and every other file and the log
// stay below.
constexpr std::uint64_t SizeLimit = 512 * 1024;

Scene LimitStored() {
    Scene scene;
    const std::string content = Text(768 * 1024);
    scene.Archive.Put(InD5, Stored("F030.TXT", content), content);
    scene.Options.FileSizeLimit = SizeLimit;
    scene.Status = 101;
    scene.EndsAt = "D5\\F030.TXT";
    return scene;
}

Scene LimitCompressed() {
    Scene scene;
    const std::string decoded = MixedText(768 * 1024, 5);
    scene.Archive.Put(InD5, ChunkedEntry("C030.BIN", decoded), decoded);
    scene.Options.FileSizeLimit = SizeLimit;
    scene.Status = 101;
    scene.EndsAt = "D5\\C030.BIN";
    return scene;
}

// Compressed entries of megabytes of chunk stream, which the workers decode
// in parts of whole chunks side by side: two before D5, two behind it.
constexpr std::size_t SmallestLargeStream = 3 * MiB / 2;
void PutLargeEntries(Fixture& fixture) {
    fixture.PutLarge({2, 30}, SmallestLargeStream, 11);  // D1
    fixture.PutLarge({7, 25}, 2 * MiB, 12);              // D4
    fixture.PutLarge({11, 300}, 8 * MiB, 13);            // MANY
    fixture.PutLarge({13, 20}, 3 * MiB, 14);             // D9
}

Scene LargeEntries() {
    Scene scene;
    PutLargeEntries(scene.Archive);
    return scene;
}

// Two large entries side by side in one block, two more on either side of a
// block's end (taken by two workers at once: one decodes in parts while the
// other decodes whole), and a large entry whose final name an earlier entry
// of D7 holds, which remains.
Scene LargeEntriesBackToBack() {
    Scene scene;
    Fixture& fixture = scene.Archive;
    fixture.PutLarge({9, 20}, SmallestLargeStream, 21);   // D6
    fixture.PutLarge({9, 21}, 2 * MiB, 22);               // D6
    fixture.PutLarge({9, 54}, 2 * MiB, 23);               // D6, its last entry
    fixture.PutLarge({10, 0}, SmallestLargeStream, 24);   // D7, its first entry
    fixture.PutLarge({10, 40}, SmallestLargeStream, 25);  // D7
    fixture.Layout.Directories[10].Entries[40].Name = fixture.At({10, 5}).Name;
    return scene;
}

// The archive ends inside the chunk stream of a large entry in D5: its
// chunk headers cannot all be read ahead.
Scene CutInALargeEntry() {
    Scene scene;
    PutLargeEntries(scene.Archive);
    scene.Archive.PutLarge(InD5, 3 * MiB, 31);
    scene.Size = DataOffset(scene.Archive, InD5) + 5 * MiB / 4 + 777;
    scene.Status = 100;
    scene.EndsAt = DosPath("D5", scene.Archive.At(InD5).Name);
    return scene;
}

// A file-size limit above the files of the large entries before D5 and
// below that of a large entry in D5: a part written ahead fails there.
Scene LimitBelowALargeEntry() {
    Scene scene;
    PutLargeEntries(scene.Archive);
    const std::size_t earlier =
        std::max(scene.Archive.Decoded[2][30].size(), scene.Archive.Decoded[7][25].size());
    const std::string& decoded = scene.Archive.PutLarge(InD5, 4 * MiB, 32);
    scene.Options.FileSizeLimit = earlier + MiB;
    EXPECT_GT(decoded.size(), scene.Options.FileSizeLimit + MiB);
    scene.Status = 101;
    scene.EndsAt = DosPath("D5", scene.Archive.At(InD5).Name);
    return scene;
}

Scene FewFiles(int limit) {
    Scene scene;
    scene.Options.OpenFileLimit = limit;
    return scene;
}
Scene TwelveFiles() { return FewFiles(12); }
Scene FortyFiles() { return FewFiles(40); }
Scene FortyFilesAndCut() {
    Scene scene = CutInStoredData();
    scene.Options.OpenFileLimit = 40;
    return scene;
}

// A level of D5 is a file: the directory phase passes it over and the
// first entry into it ends the run.
Scene LevelIsAFile() {
    Scene scene;
    scene.Prepare = [](const std::string& work) { WriteFile(work + "/D5", "a file"); };
    scene.Status = 3;
    scene.EndsAt = "D5\\F000.TXT";
    return scene;
}

// ... a link to a directory beside the working directory, which stays empty.
Scene LevelIsALink() {
    Scene scene;
    scene.Prepare = [](const std::string& work) {
        fs::create_directory(work + "/../ELSEWHERE");
        fs::create_directory_symlink("../ELSEWHERE", work + "/D5");
    };
    scene.Outside = {{"ELSEWHERE/", ""}};
    scene.Status = 3;
    scene.EndsAt = "D5\\F000.TXT";
    return scene;
}

// An entry whose path the tree refuses, in the middle.
Scene RefusedName(const std::string& name) {
    Scene scene;
    const std::string content = "never written";
    scene.Archive.Put(InD5, Stored(name, content), content);
    scene.Status = 5;
    scene.EndsAt = DosPath("D5", name);
    return scene;
}
Scene LeavesTheTree() { return RefusedName("..\\..\\ESCAPE.TXT"); }
Scene NamesADrive() { return RefusedName("C:ESCAPE.TXT"); }

Scene AsUser(Scene scene) {
    scene.AsUser = true;
    return scene;
}
Scene CompleteRunAsUser() { return AsUser(CompleteRun()); }
Scene CutInStoredDataAsUser() { return AsUser(CutInStoredData()); }
Scene CutInChunksAsUser() { return AsUser(CutInChunks()); }

struct SameRunCase {
    const char* What;
    Scene (*Make)();
    const char* NotOnWindows = nullptr;
    const char* NotOnWeb = nullptr;
};

void PrintTo(const SameRunCase& c, std::ostream* os) { *os << c.What; }

constexpr const char* NoFileSizeLimit = "Windows has no file-size limit (RLIMIT_FSIZE)";
constexpr const char* NoOpenFileLimit = "an open-file limit of the POSIX tool";
constexpr const char* Links = "Wine shows symbolic links as plain files";
constexpr const char* OtherUser = "runs the tool as another user through setpriv";

class SameOnEveryProcessorCount : public testing::TestWithParam<SameRunCase> {};

TEST_P(SameOnEveryProcessorCount, ConsoleLogTreeAndStatusAreTheSerialRuns) {
    const SameRunCase& c = GetParam();
    if (c.NotOnWindows) KALDEREX_SKIP_ON(Windows, c.NotOnWindows);
    if (c.NotOnWeb) KALDEREX_SKIP_ON(Web, c.NotOnWeb);
    const Pinning& pinning = OneProcessor();
    if (pinning.Prefix.empty()) GTEST_SKIP() << pinning.Why;
    const Scene scene = c.Make();
    std::vector<std::string> user;
    if (scene.AsUser) {
        if (!AUser().Possible) GTEST_SKIP() << "cannot run the tool as an unprivileged user here";
        user = AUser().Prefix;
    }
    std::string archive = BuildArchive(scene.Archive.Layout);
    if (scene.Size != 0) {
        ASSERT_LT(scene.Size, archive.size());
        archive.resize(scene.Size);
    }

    const auto extract = [&](std::vector<std::string> prefix) {
        auto run = std::make_unique<Extraction>();
        RunOptions options = scene.Options;
        options.Prefix = std::move(prefix);
        options.Prefix.insert(options.Prefix.end(), user.begin(), user.end());
        options.TimeoutSeconds = 30;
        Extract(*run, archive, options, scene.Prepare);
        return run;
    };
    const auto serial = extract(pinning.Prefix);
    ASSERT_FALSE(serial->Result.TimedOut);

    // The row ends where it says, on the serial path.
    const std::vector<Listed> entries = AllEntries(scene.Archive);
    const std::vector<std::string> reported = ReportedPaths(serial->Result.Output);
    EXPECT_EQ(serial->Result.ExitStatus, scene.Status) << serial->Result.Output.substr(
        serial->Result.Output.size() > 300 ? serial->Result.Output.size() - 300 : 0);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), scene.EndsAt.empty() ? entries.back().Dos : scene.EndsAt);
    if (!scene.EndsAt.empty()) {
        EXPECT_GE(entries.size() - reported.size(), 250u) << "too few entries behind the end";
    } else {
        EXPECT_TRUE(serial->Tree == CompleteTree(scene.Archive))
            << TreeDifference(serial->Tree, CompleteTree(scene.Archive));
    }
    Tree outside = scene.Outside;
    outside["TEST.ARC"] = archive;
    EXPECT_TRUE(serial->Outside == outside) << TreeDifference(serial->Outside, outside);

    // The same run on two processors, on three, and on all this process
    // may use.
    for (const int count : {2, 3, 0}) {
        std::vector<std::string> prefix;
        if (count != 0) {
            const std::string processors = FirstProcessors(count);
            if (processors.empty()) continue;
            prefix = {"taskset", "-c", processors};
        }
        SCOPED_TRACE(count == 0 ? "every processor" : std::to_string(count) + " processors");
        const auto free = extract(prefix);
        ASSERT_FALSE(free->Result.TimedOut);
        EXPECT_EQ(free->Result.ExitStatus, serial->Result.ExitStatus);
        EXPECT_TRUE(free->Result.Output == serial->Result.Output)
            << "console: " << FirstDifference(free->Result.Output, serial->Result.Output);
        EXPECT_TRUE(free->Result.Errors == serial->Result.Errors)
            << "standard error: " << FirstDifference(free->Result.Errors, serial->Result.Errors);
        EXPECT_TRUE(free->Log == serial->Log) << "log: " << FirstDifference(free->Log, serial->Log);
        EXPECT_TRUE(free->Tree == serial->Tree) << TreeDifference(free->Tree, serial->Tree);
        EXPECT_TRUE(free->Outside == serial->Outside)
            << TreeDifference(free->Outside, serial->Outside);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parallel, SameOnEveryProcessorCount,
    testing::Values(
        SameRunCase{"CompleteWithRepeatedNamesAFileAndALinkInTheWay", CompleteRun, Links},
        SameRunCase{"ReadOnlyFileInTheMiddle", ReadOnlyFile, OtherUser},
        SameRunCase{"CutInTheDataOfAStoredEntry", CutInStoredData},
        SameRunCase{"CutInTheThirdChunkOfAnEntryInADirectoryOfManyFiles", CutInChunks},
        SameRunCase{"FileSizeLimitBelowAStoredEntry", LimitStored, NoFileSizeLimit},
        SameRunCase{"FileSizeLimitBelowACompressedEntry", LimitCompressed, NoFileSizeLimit},
        SameRunCase{"TwelveOpenFiles", TwelveFiles, NoOpenFileLimit, NoOpenFileLimit},
        SameRunCase{"FortyOpenFiles", FortyFiles, NoOpenFileLimit, NoOpenFileLimit},
        SameRunCase{"FortyOpenFilesAndCut", FortyFilesAndCut, NoOpenFileLimit, NoOpenFileLimit},
        SameRunCase{"ADirectoryLevelThatIsAFile", LevelIsAFile},
        SameRunCase{"ADirectoryLevelThatIsALink", LevelIsALink, Links},
        SameRunCase{"ANameThatLeavesTheTree", LeavesTheTree},
        SameRunCase{"ANameThatNamesADrive", NamesADrive},
        SameRunCase{"CompleteWithLargeCompressedEntries", LargeEntries},
        SameRunCase{"LargeCompressedEntriesBackToBackAndAtATakenName", LargeEntriesBackToBack},
        SameRunCase{"CutInTheChunksOfALargeCompressedEntry", CutInALargeEntry},
        SameRunCase{"FileSizeLimitBelowALargeCompressedEntry", LimitBelowALargeEntry,
                    NoFileSizeLimit},
        SameRunCase{"CompleteAsAUser", CompleteRunAsUser, OtherUser},
        SameRunCase{"CutInStoredDataAsAUser", CutInStoredDataAsUser, OtherUser},
        SameRunCase{"CutInChunksAsAUser", CutInChunksAsUser, OtherUser}),
    [](const testing::TestParamInfo<SameRunCase>& row) { return std::string(row.param.What); });

// A run of the tool under strace -f that writes the calls named to trace;
// `before`, when given, starts strace (taskset). LeakSanitizer cannot work
// under ptrace: a sanitizer build runs without it here.
RunOptions Traced(const std::string& calls, const std::string& trace,
                  std::vector<std::string> before = {}) {
    before.insert(before.end(),
                  {"/usr/bin/strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                   "trace=" + calls, "-e", "signal=none", "-o", trace});
    return {.Prefix = std::move(before), .TimeoutSeconds = 60};
}

// The threads of a run traced by strace -f that read the archive (pread64).
std::set<std::string> ArchiveReaders(const std::string& trace) {
    std::set<std::string> readers;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" pread64(") != std::string::npos)
            readers.insert(line.substr(0, line.find(' ')));
    return readers;
}

// The rows of large entries mean something only if the workers decode them
// in parts, which nothing in the console, the log or the tree shows: the
// parts go into a shared mapping of the file, whose room fallocate makes
// first, so a run under strace must show shared mappings and their
// fallocates, and each file must end at its own size with no room left
// past it.
TEST(ParallelLargeEntries, AreWrittenThroughAMappingOfTheirRoom) {
    KALDEREX_SKIP_ON(Windows, "traces the tool's system calls with strace");
    KALDEREX_SKIP_ON(Web, "traces the tool's system calls with strace");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/strace";
    TempDir traces;
    const std::string trace = traces / "TRACE";
    const Scene scene = LargeEntries();
    Extraction run;
    Extract(run, BuildArchive(scene.Archive.Layout), Traced("fallocate,mmap,ftruncate", trace));
    ASSERT_FALSE(run.Result.TimedOut);
    if (run.Result.ExitStatus != 0 && !fs::exists(trace))
        GTEST_SKIP() << "strace cannot trace here: " << run.Result.Errors;
    ASSERT_EQ(run.Result.ExitStatus, 0) << run.Result.Errors;
    EXPECT_TRUE(run.Tree == CompleteTree(scene.Archive));

    std::size_t mapped = 0;
    std::size_t room = 0;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("mmap(") != std::string::npos && line.find("MAP_SHARED") != std::string::npos)
            ++mapped;
        if (line.find("fallocate(") != std::string::npos && line.find("= 0") != std::string::npos)
            ++room;
    }
    // A large entry met while another is decoded in parts is decoded whole.
    EXPECT_GE(mapped, 1u);
    EXPECT_GE(room, mapped);
    // No room left past a file's end.
    for (const Spot at : {Spot{2, 30}, Spot{7, 25}, Spot{11, 300}, Spot{13, 20}}) {
        struct stat info {};
        const std::string path = run.Work() + "/" +
                                 TreePath(scene.Archive.Layout.Directories[at.Directory].Name,
                                          scene.Archive.At(at).Name);
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_LE(info.st_blocks * 512, (info.st_size + 4095) / 4096 * 4096 + 4096) << path;
    }
}

// An archive of one large entry alone: beside the main thread, which reads
// the tables, every free worker reads chunks of it, not only the worker
// that took the entry.
TEST(ParallelLargeEntries, AreDecodedOnSeveralWorkers) {
    KALDEREX_SKIP_ON(Windows, "traces the tool's system calls with strace");
    KALDEREX_SKIP_ON(Web, "traces the tool's system calls with strace");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/strace";
    TempDir traces;
    const std::string trace = traces / "TRACE";
    ArchiveLayout layout;
    LargeEntry large = MakeLargeEntry("LARGE.BIN", 8 * MiB, 41);
    layout.Directories.push_back({".", {large.Entry}});
    Extraction run;
    Extract(run, BuildArchive(layout), Traced("pread64", trace));
    ASSERT_FALSE(run.Result.TimedOut);
    if (run.Result.ExitStatus != 0 && !fs::exists(trace))
        GTEST_SKIP() << "strace cannot trace here: " << run.Result.Errors;
    ASSERT_EQ(run.Result.ExitStatus, 0) << run.Result.Errors;
    EXPECT_TRUE(run.Tree["LARGE.BIN"] == large.Decoded);

    EXPECT_GE(ArchiveReaders(trace).size(), 3u);
}

// Workers start with two usable processors or more (two workers beside the
// pass there: one alone gained nothing), and not with one: on one processor
// only the main thread reads the archive, on two the workers read it too.
TEST(WorkAhead, StartsWithTwoProcessorsNotOne) {
    KALDEREX_SKIP_ON(Windows, "traces the tool's system calls with strace");
    KALDEREX_SKIP_ON(Web, "traces the tool's system calls with strace");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/strace";
    ArchiveLayout layout;
    layout.Directories = {{".", {}}};
    for (int i = 0; i < 300; ++i)
        layout.Directories[0].Entries.push_back(Stored("F" + std::to_string(i), Text(2000)));
    const std::string archive = BuildArchive(layout);
    for (const int processors : {1, 2}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        TempDir traces;
        const std::string trace = traces / "TRACE";
        Extraction run;
        Extract(run, archive,
                Traced("pread64", trace, {"taskset", "-c", FirstProcessors(processors)}));
        ASSERT_FALSE(run.Result.TimedOut);
        if (run.Result.ExitStatus != 0 && !fs::exists(trace))
            GTEST_SKIP() << "strace cannot trace here: " << run.Result.Errors;
        ASSERT_EQ(run.Result.ExitStatus, 0) << run.Result.Errors;
        if (processors == 1) {
            EXPECT_EQ(ArchiveReaders(trace).size(), 1u);
        } else {
            EXPECT_GE(ArchiveReaders(trace).size(), 2u);
        }
    }
}

// --- Rows stopped by a signal -------------------------------------------------

// Reads the tool's output into got until the condition holds; false when it
// still does not after 20 seconds.
bool ReadUntil(int output, std::string& got, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 1) == 1) {
            char chunk[4096];
            const ssize_t n = ::read(output, chunk, sizeof chunk);
            if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
            if (n == 0) return condition();
        }
    }
    return true;
}

// How the run is held at a known entry when the signal comes.
enum class Hold {
    // Stopped (SIGSTOP) in the middle of a stored entry of 1 GiB, D5\BIG,
    // whose data is a sparse hole at the end of the archive.
    LargeEntry,
    // Blocked writing to a console pipe shrunk to one page, which the test
    // stops reading once a quarter of the entries are reported.
    FullConsole,
};

struct SignalCase {
    const char* What;
    int Signal;
    Hold How;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.What; }

class SignalInTheMiddle : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalInTheMiddle, LeavesNoFileOfAnEntryNotReported) {
    KALDEREX_SKIP_ON(Windows, "stops the tool with SIGSTOP and reads /proc");
    KALDEREX_SKIP_ON(Web, "no signals");
    const SignalCase& c = GetParam();
    Fixture fixture = BaseFixture();
    TempDir scratch;
    const std::string archivePath = scratch / "TEST.ARC";
    std::int64_t bigAt = -1;
    if (c.How == Hold::LargeEntry) {
        EntryLayout big = Stored("BIG", "");
        big.FileSize = static_cast<std::int32_t>(GiB);
        big.FileOffset = 0;
        fixture.Put(InD5, big, "");
        bigAt = static_cast<std::int64_t>(BuildArchive(fixture.Layout).size());
        fixture.Layout.Directories[InD5.Directory].Entries[InD5.Entry].FileOffset =
            static_cast<std::int32_t>(bigAt);
    }
    WriteFile(archivePath, BuildArchive(fixture.Layout));
    if (c.How == Hold::LargeEntry) {
        // A marker every MiB shows where the bytes of BIG came from.
        std::vector<std::pair<std::int64_t, std::string>> markers;
        for (std::int64_t at = 0; at < GiB; at += MiB)
            markers.push_back({at, "marker at " + std::to_string(at)});
        ExtendSparse(archivePath, GiB, markers);
    }
    const std::string work = scratch / "work";
    fs::create_directory(work);

    std::string early;  // the console's bytes read while the run was held
    bool held = false;
    RunOptions options{.TimeoutSeconds = 30};
    options.During = [&](int pid, int output) {
        if (c.How == Hold::LargeEntry) {
            held = ReadUntil(output, early, [&] { return SizeOf(work + "/D5/BIG") > 0; });
            if (!held) return;
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status));
            ASSERT_EQ(::kill(pid, c.Signal), 0);
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
        } else {
            const int capacity = ::fcntl(output, F_SETPIPE_SZ, 4096);
            ASSERT_GT(capacity, 0);
            if (!ReadUntil(output, early,
                           [&] { return early.find("\nExtracting D2\\") != std::string::npos; }))
                return;
            held = WaitUntil([&] {
                int queued = 0;
                return ::ioctl(output, FIONREAD, &queued) == 0 && queued > capacity - 256 &&
                       BlockedInWrite(pid, 1);
            });
            if (held) {
                ASSERT_EQ(::kill(pid, c.Signal), 0);
            }
        }
    };
    const RunResult result = RunKalderex(work, {"../TEST.ARC"}, options);
    ASSERT_TRUE(held) << "the run was never held in the middle";
    ASSERT_FALSE(result.TimedOut);
    const std::string console = early + result.Output;
    const std::string log = ReadFile(work + "/KALDEREX.LOG");
    Tree tree = ListTree(work);
    tree.erase("KALDEREX.LOG");

    // The signal's end.
    EXPECT_EQ(result.ExitStatus, c.Signal == SIGINT ? 255 : 128 + c.Signal);
    if (c.How == Hold::LargeEntry) {
        EXPECT_TRUE(console.ends_with(std::string("\r\nExtracting D5\\BIG... ") +
                                      (c.Signal == SIGINT ? "^C\r\n" : "")))
            << console.substr(console.size() > 200 ? console.size() - 200 : 0);
    }

    // The console and the log report entries in archive order, and stop in
    // the middle.
    const std::vector<Listed> entries = AllEntries(fixture);
    const std::vector<std::string> shown = ReportedPaths(console);
    ASSERT_GE(shown.size(), 100u);
    ASSERT_LE(shown.size() + 250, entries.size());
    for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], entries[i].Dos) << i;
    EXPECT_TRUE(log.starts_with(LogHeading()));
    // SIGKILL leaves the log where its last piece ended, maybe in a name:
    // only its whole lines are read.
    const std::vector<std::string> logged =
        ReportedPaths(c.Signal == SIGKILL ? log.substr(0, log.rfind("\r\n") + 2) : log);
    EXPECT_LE(logged.size(), shown.size() + 1);
    for (std::size_t i = 0; i < logged.size(); ++i) ASSERT_EQ(logged[i], entries[i].Dos) << i;
    if (c.How == Hold::LargeEntry) {
        EXPECT_EQ(logged.size(), shown.size());
    }

    // The whole directory phase, every entry reported finished with its
    // whole file, and nothing of the entries not yet reported. The last
    // reported entry may not have opened its file yet, so its path holds
    // the earlier entry's file, a beginning of its own, or nothing.
    const std::size_t last = shown.size() - 1;
    Tree expected = Directories(fixture);
    for (std::size_t i = 0; i < last; ++i)
        if (entries[i].File) expected[entries[i].Tree] = *entries[i].Decoded;
    std::size_t madeAhead = 0;
    for (const auto& [path, content] : tree) {
        if (c.Signal == SIGKILL && !expected.contains(path)) {
            SCOPED_TRACE("a file made ahead, " + path);
            const auto ahead =
                std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(last), entries.end(),
                             [&](const Listed& entry) { return entry.File && entry.Tree == path; });
            ASSERT_TRUE(ahead != entries.end()) << "no entry at or past the last reported has it";
            EXPECT_TRUE(ahead->Decoded->starts_with(content));
            expected[path] = content;
            ++madeAhead;
            continue;
        }
        if (entries[last].File && path == entries[last].Tree) {
            SCOPED_TRACE("the file of the entry the run stopped at, " + path);
            if (expected.contains(path) && content == expected[path]) continue;
            if (bigAt >= 0) {
                EXPECT_TRUE(content ==
                            ReadAt(archivePath, bigAt, static_cast<std::int64_t>(content.size())));
            } else {
                EXPECT_TRUE(entries[last].Decoded->starts_with(content));
            }
            expected[path] = content;
        }
    }
    EXPECT_TRUE(tree == expected) << TreeDifference(tree, expected);
    EXPECT_LE(madeAhead, AheadEntries);
}

// Another process takes the names of two entries ahead while the pass is
// held at a full console, after their files were made ahead: one name now
// holds a hard link to a file beside the working directory, the other a
// symbolic link to it. Neither is taken for the entry's own file: each
// entry's turn meets what stands at its name as a run on one processor
// meets it there, replacing the name, and the other process's file stays
// as it was.
TEST(ParallelNames, TakenByAnotherProcessDuringTheRunAreReplacedAtTheirTurn) {
    KALDEREX_SKIP_ON(Windows, "holds the tool on a full pipe and reads /proc");
    KALDEREX_SKIP_ON(Web, "holds the tool on a full pipe and reads /proc");
    if (const std::string why = WhyNoWorkAhead(); !why.empty()) GTEST_SKIP() << why;
    const Fixture& fixture = BaseFixture();
    const std::string archive = BuildArchive(fixture.Layout);
    const std::vector<Listed> entries = AllEntries(fixture);
    TempDir scratch;
    WriteFile(scratch / "TEST.ARC", archive);
    WriteFile(scratch / "THEIRS", "another process's file");
    const std::string work = scratch / "work";
    fs::create_directory(work);

    std::string early;
    std::vector<std::string> taken;
    RunOptions options{.TimeoutSeconds = 30};
    options.During = [&](int pid, int output) {
        const int capacity = ::fcntl(output, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        ASSERT_TRUE(ReadUntil(
            output, early, [&] { return early.find("\nExtracting D2\\") != std::string::npos; }));
        ASSERT_TRUE(WaitUntil([&] {
            int queued = 0;
            return ::ioctl(output, FIONREAD, &queued) == 0 && queued > capacity - 256 &&
                   BlockedInWrite(pid, 1);
        }));
        // Two files made ahead of entries well behind the one reported: the
        // pipe holds the lines of a hundred entries or so that were not read.
        // On few processors the workers may still be making them when the
        // pass blocks, so the two are waited for.
        const std::size_t shown = ReportedPaths(early).size();
        std::vector<std::size_t> chosen;
        const auto findTwo = [&] {
            chosen.clear();
            for (std::size_t i = shown + 300; i < entries.size() && chosen.size() < 2; ++i) {
                const std::string path = work + "/" + entries[i].Tree;
                struct stat info {};
                if (!entries[i].File || ::lstat(path.c_str(), &info) != 0) continue;
                if (std::count_if(entries.begin(), entries.end(),
                                  [&](const Listed& e) { return e.Tree == entries[i].Tree; }) > 1)
                    continue;
                chosen.push_back(i);
            }
            return chosen.size() == 2;
        };
        (void)WaitUntil(findTwo);
        for (std::size_t i : chosen) {
            const std::string path = work + "/" + entries[i].Tree;
            const std::string swap = work + "/SWAP";
            if (taken.empty()) {
                ASSERT_EQ(::link((scratch / "THEIRS").c_str(), swap.c_str()), 0);
            } else {
                ASSERT_EQ(::symlink("../THEIRS", swap.c_str()), 0);
            }
            ASSERT_EQ(::rename(swap.c_str(), path.c_str()), 0);
            taken.push_back(entries[i].Tree);
        }
    };
    const RunResult result = RunKalderex(work, {"../TEST.ARC"}, options);
    ASSERT_FALSE(result.TimedOut);
    ASSERT_EQ(taken.size(), 2u) << "no files made ahead to take";

    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    Extraction pinned;
    Extract(pinned, archive, {.Prefix = {"taskset", "-c", "0"}});
    EXPECT_TRUE(early + result.Output == pinned.Result.Output);
    EXPECT_TRUE(ReadFile(work + "/KALDEREX.LOG") == pinned.Log);
    Tree tree = ListTree(work);
    tree.erase("KALDEREX.LOG");
    EXPECT_TRUE(tree == CompleteTree(fixture)) << TreeDifference(tree, CompleteTree(fixture));
    EXPECT_EQ(ReadFile(scratch / "THEIRS"), "another process's file");
    struct stat theirs {};
    ASSERT_EQ(::stat((scratch / "THEIRS").c_str(), &theirs), 0);
    EXPECT_EQ(theirs.st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Parallel, SignalInTheMiddle,
    testing::Values(SignalCase{"InterruptDuringALargeEntry", SIGINT, Hold::LargeEntry},
                    SignalCase{"SigtermDuringALargeEntry", SIGTERM, Hold::LargeEntry},
                    SignalCase{"InterruptWhileTheConsoleIsFull", SIGINT, Hold::FullConsole},
                    SignalCase{"SigtermWhileTheConsoleIsFull", SIGTERM, Hold::FullConsole},
                    // Nothing of the tool runs then: the files filled ahead
                    // and never named go with the process.
                    SignalCase{"SigkillWhileTheConsoleIsFull", SIGKILL, Hold::FullConsole}),
    [](const testing::TestParamInfo<SignalCase>& row) { return std::string(row.param.What); });

}  // namespace
}  // namespace kalderex
