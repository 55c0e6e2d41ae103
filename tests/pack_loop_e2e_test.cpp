// The modder's loop in the patch form: new files and folders added, files
// gone taken out with --sync, what is excluded by a pattern or by default,
// a dry run, how much a run says, the bytes no entry reads; each row the
// whole listing, the exit status, and the new archive's entries (or its
// absence), every kept entry's data unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "format/encode.h"
#include "report/piece.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/pack_scratch.h"

namespace kalderex {
namespace {

namespace fs = std::filesystem;
using test::Compressed;
using test::Stored;

// Makes the missing parent folders first, so a row can name a file in a folder that does not exist
// yet; parents already there are left as they are. A path whose parent is a file fails here with
// an exception.
void Write(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteFile(path, content);
}

// Both counts are narrowed to 32 bits, which the small contents of these rows fit easily.
std::string Percent(std::size_t compressed, std::size_t size) {
    return CompressionPercentage(static_cast<std::int32_t>(compressed),
                                 static_cast<std::int32_t>(size));
}

// The percentage of a new file the packer compresses.
std::string NewPercent(const std::string& content) {
    // Encodes the content again to learn the packed size, so the expected percentage follows the
    // encoder when its output changes.
    const std::vector<unsigned char> stream = EncodeChunkStream(
        std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()), 1);
    return Percent(stream.size(), content.size());
}

// Kept apart from Base because the --verbose row needs its length for README.TXT's percentage.
const std::string ReadmeStream = test::PackStream(test::Text(900));

// ".": a compressed README.TXT and PATCH.BIN of unknown format (its
// FileOffset 0), then DATA\SHIPS.TXT and SOUND\BEEP.VOC, stored.
const std::string Base = test::BuildArchive(
    {{{".", {Compressed("README.TXT", ReadmeStream, 900), test::Unknown("PATCH.BIN", 96)}},
      {"DATA", {Stored("SHIPS.TXT", "ships")}},
      {"SOUND", {Stored("BEEP.VOC", "beep")}}}});

// In the form ListTree and ExtractedTree give: forward slashes, and a folder as a path ending in a
// slash with empty content. README.TXT appears decoded, and PATCH.BIN is missing because an entry
// of unknown format yields no file.
const test::Tree BaseTree = {{"README.TXT", test::Text(900)},
                             {"DATA/", ""},
                             {"DATA/SHIPS.TXT", "ships"},
                             {"SOUND/", ""},
                             {"SOUND/BEEP.VOC", "beep"}};

// Takes the tree by value, so BaseTree stays as it is for the next row. Removals come before
// additions, so a path in both ends up with the new content. Only exact paths are erased: taking
// out SOUND needs both "SOUND/" and "SOUND/BEEP.VOC" in gone.
test::Tree With(test::Tree tree, const test::Tree& more, const std::set<std::string>& gone = {}) {
    for (const std::string& path : gone) tree.erase(path);
    for (const auto& [path, content] : more) tree[path] = content;
    return tree;
}

// In the order of the archive's directories; the comparison is of vectors, so order counts.
const std::vector<std::string> BaseNames = {".", "DATA", "SOUND"};
// Paths as the archive spells them, with backslashes and "." for the top folder. PATCH.BIN is
// listed here although BaseTree lacks it.
const std::vector<std::string> BasePaths = {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT",
                                            "SOUND\\BEEP.VOC"};

// One row: a change to the extracted folder, the options, and what the run must say and leave
// behind. The members with defaults stand last so that a row can stop early; one that needs a
// later member has to spell out those before it, which is why some rows carry several empty
// braces.
struct LoopCase {
    const char* What;
    // Runs on the folder after extraction and before the patch run. May be null, for a row that
    // changes nothing.
    std::function<void(const std::string& folder)> Change;
    std::vector<std::string> Options;
    int ExitStatus;
    std::string Output;
    std::string Errors;
    // What the new archive holds: its directory names, its entries' paths
    // and the tree kalderex gives back; no names: it is the original byte
    // for byte.
    std::vector<std::string> Names = {};
    // Looked at only where Names is not empty, like Extracted and Rewritten.
    std::vector<std::string> Paths = {};
    test::Tree Extracted = {};
    // The entries of the original whose data is written anew or that go.
    std::set<std::string> Rewritten = {};
    bool Written = true;  // false: no NEW.ARC at all
    // A row that needs entries Base lacks, such as names the default patterns match, brings its
    // own archive.
    std::string Archive = Base;
};

// Lets GoogleTest name a failing row by its description instead of by its bytes.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.What; }

std::vector<std::string> NamesOf(const std::string& archive) {
    return test::DirectoryNames(archive);
}

// Joins directory and name with a backslash, the same spelling as Rewritten and the tool's own
// listing, so a top-level file reads .\README.TXT.
std::vector<std::string> PathsOf(const std::string& archive) {
    std::vector<std::string> paths;
    for (const test::ReadEntry& entry : test::ReadEntries(archive))
        paths.push_back(entry.Directory + "\\" + entry.Name);
    return paths;
}

// Every entry of the original but those named is in the new archive, in
// order, with its fields and its data area's bytes as they were (only its
// offset may differ).
void ExpectKeptEntriesUnchanged(const std::string& original, const std::string& patched,
                                const std::set<std::string>& rewritten) {
    // Walks both entry lists with one cursor that moves forward only, which is what checks the
    // order. With DATA\NEW.TXT added before SOUND\BEEP.VOC, the search for BEEP.VOC steps over the
    // new entry and matches; were two kept entries swapped, the second search would start behind
    // its target and run to the end.
    const std::vector<test::ReadEntry> after = test::ReadEntries(patched);
    std::size_t next = 0;
    for (const test::ReadEntry& entry : test::ReadEntries(original)) {
        const std::string path = entry.Directory + "\\" + entry.Name;
        // Replaced and removed entries are left to the comparison of paths and the extracted tree.
        // Added entries need no mention in the set, since the search passes over them.
        if (rewritten.count(path) != 0) continue;
        while (next < after.size() &&
               (after[next].Directory != entry.Directory || after[next].Name != entry.Name))
            ++next;
        // Has to come before the element is read, as the search may have run off the end. A fatal
        // failure leaves this function alone; the test that called it goes on.
        ASSERT_LT(next, after.size()) << path << " is not kept";
        // Stepping past the match keeps one new entry from standing for two original ones.
        const test::ReadEntry& kept = after[next++];
        EXPECT_EQ(kept.FileId, entry.FileId) << path;
        EXPECT_EQ(kept.FileSize, entry.FileSize) << path;
        EXPECT_EQ(kept.CompressedSize, entry.CompressedSize) << path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print binary data.
        EXPECT_TRUE(kept.Data == entry.Data) << path;
    }
}

std::vector<LoopCase> Cases() {
    // The row that uses it captures a copy: its function runs long after Cases() has returned,
    // when a reference would dangle.
    const std::string longText = test::Text(3000);
    // In the summaries, replaced, removed and kept add up to the entries of the original, 4 for
    // Base: a rename with --sync gives 0 replaced, 1 removed and 3 kept. PATCH.BIN counts as kept
    // though the folder has no such file, is not reported as lacking one, and stays under --sync.
    // Added and removed directories are listed ahead of the entries and are not part of the
    // counts.
    return {
        {"a new file goes at the end of its folder's block",
         [](const std::string& f) { Write(f + "/DATA/NEW.TXT", "new"); },
         {},
         0,
         "DATA\\NEW.TXT: added, stored, 3 bytes\n"
         "0 entries replaced, 1 added, 4 kept, 0 files left out\n",
         "",
         BaseNames,
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "DATA\\NEW.TXT", "SOUND\\BEEP.VOC"},
         With(BaseTree, {{"DATA/NEW.TXT", "new"}})},
        {"a new folder with a file and an empty folder in it: a name and a block each",
         [](const std::string& f) {
             // A file directly in NEW is what earns it a name of its own; in the next row NEW
             // holds just a subfolder, and NEW\SUB alone is named.
             Write(f + "/NEW/A.TXT", "a");
             // Created by hand, since Write makes folders only on the way to a file.
             fs::create_directories(f + "/NEW/EMPTY");
         },
         {},
         0,
         "NEW: added, directory\nNEW\\EMPTY: added, directory\nNEW\\A.TXT: added, stored, 1 bytes\n"
         "0 entries replaced, 1 added, 4 kept, 0 files left out\n",
         "",
         {".", "DATA", "SOUND", "NEW", "NEW\\EMPTY"},
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "SOUND\\BEEP.VOC", "NEW\\A.TXT"},
         With(BaseTree, {{"NEW/", ""}, {"NEW/A.TXT", "a"}, {"NEW/EMPTY/", ""}})},
        {"a folder's levels above get no name of their own",
         [](const std::string& f) { Write(f + "/NEW/SUB/A.TXT", "a"); },
         {},
         0,
         "NEW\\SUB: added, directory\nNEW\\SUB\\A.TXT: added, stored, 1 bytes\n"
         "0 entries replaced, 1 added, 4 kept, 0 files left out\n",
         "",
         {".", "DATA", "SOUND", "NEW\\SUB"},
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "SOUND\\BEEP.VOC", "NEW\\SUB\\A.TXT"},
         With(BaseTree, {{"NEW/", ""}, {"NEW/SUB/", ""}, {"NEW/SUB/A.TXT", "a"}})},
        {"a new text is compressed where that is smaller",
         [longText](const std::string& f) { Write(f + "/DATA/LONG.TXT", longText); },
         {},
         0,
         "DATA\\LONG.TXT: added, compressed, 3000 bytes (" + NewPercent(longText) +
             "%)\n0 entries replaced, 1 added, 4 kept, 0 files left out\n",
         "",
         BaseNames,
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "DATA\\LONG.TXT", "SOUND\\BEEP.VOC"},
         With(BaseTree, {{"DATA/LONG.TXT", longText}})},
        {"--sync: a renamed file is one removal and one addition",
         [](const std::string& f) { fs::rename(f + "/DATA/SHIPS.TXT", f + "/DATA/FLEET.TXT"); },
         {"--sync"},
         0,
         "DATA\\SHIPS.TXT: removed\nDATA\\FLEET.TXT: added, stored, 5 bytes\n"
         "0 entries replaced, 1 added, 1 removed, 3 kept, 0 files left out\n",
         "",
         BaseNames,
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\FLEET.TXT", "SOUND\\BEEP.VOC"},
         With(BaseTree, {{"DATA/FLEET.TXT", "ships"}}, {"DATA/SHIPS.TXT"}),
         {"DATA\\SHIPS.TXT"}},
        {"--sync: a directory goes with its folder, once its block holds nothing kept",
         [](const std::string& f) { fs::remove_all(f + "/SOUND"); },
         {"--sync"},
         0,
         "SOUND: removed, directory\nSOUND\\BEEP.VOC: removed\n"
         "0 entries replaced, 1 removed, 3 kept, 0 files left out\n",
         "",
         {".", "DATA"},
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT"},
         With(BaseTree, {}, {"SOUND/", "SOUND/BEEP.VOC"}),
         {"SOUND\\BEEP.VOC"}},
        {"--sync: a directory whose folder is there stays, empty",
         [](const std::string& f) { fs::remove(f + "/SOUND/BEEP.VOC"); },
         {"--sync"},
         0,
         "SOUND\\BEEP.VOC: removed\n0 entries replaced, 1 removed, 3 kept, 0 files left out\n",
         "",
         BaseNames,
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT"},
         With(BaseTree, {}, {"SOUND/BEEP.VOC"}),
         {"SOUND\\BEEP.VOC"}},
        {"--sync keeps the entry whose file --exclude leaves out",
         [](const std::string& f) { fs::remove(f + "/SOUND/BEEP.VOC"); },
         {"--sync", "--exclude", "*.VOC"},
         0,
         "0 entries replaced, 4 kept, 0 files left out\n",
         ""},
        {"a changed file that --exclude leaves out keeps its entry",
         [](const std::string& f) { Write(f + "/SOUND/BEEP.VOC", "boop!"); },
         {"--exclude", "SOUND/*.VOC"},
         0,
         "0 entries replaced, 4 kept, 0 files left out, 1 excluded\n",
         ""},
        {"--exclude leaves a new folder out with everything in it",
         [](const std::string& f) {
             // Two files go in but the summary says 1 excluded: a folder that matches is counted
             // once and its content is not counted.
             Write(f + "/BUILD/X.O", "x");
             // A second level shows that the whole subtree stays out, not just the files directly
             // in BUILD.
             Write(f + "/BUILD/SUB/Y.O", "y");
         },
         {"--exclude", "BUILD"},
         0,
         "0 entries replaced, 4 kept, 0 files left out, 1 excluded\n",
         ""},
        {"version-control, editor and system files are left out by default, and counted",
         [](const std::string& f) {
             // Five files are written and 4 are counted: .git once for both of its files, then the
             // backup, the swap file and Thumbs.db.
             Write(f + "/.git/HEAD", "ref: refs/heads/main\n");
             Write(f + "/.git/objects/ab/cdef", "object");
             Write(f + "/DATA/SHIPS.TXT~", "old ships");
             Write(f + "/DATA/.SHIPS.TXT.swp", "swap");
             Write(f + "/Thumbs.db", "thumbs");
         },
         {},
         0,
         "0 entries replaced, 4 kept, 0 files left out, 4 excluded by default\n",
         ""},
        {"--no-default-excludes packs them",
         [](const std::string& f) {
             // Two of the names the row before saw left out; here they become entries, and .git
             // becomes a directory of the archive.
             Write(f + "/.git/HEAD", "ref");
             Write(f + "/DATA/SHIPS.TXT~", "old ships");
         },
         {"--no-default-excludes"},
         0,
         ".git: added, directory\nDATA\\SHIPS.TXT~: added, stored, 9 bytes\n"
         ".git\\HEAD: added, stored, 3 bytes\n"
         "0 entries replaced, 2 added, 4 kept, 0 files left out\n",
         "",
         {".", "DATA", "SOUND", ".git"},
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "DATA\\SHIPS.TXT~", "SOUND\\BEEP.VOC",
          ".git\\HEAD"},
         With(BaseTree, {{".git/", ""}, {".git/HEAD", "ref"}, {"DATA/SHIPS.TXT~", "old ships"}})},
        {"the defaults never leave out a file that belongs to an entry",
         [](const std::string& f) {
             // The row's own archive has an entry of this name, so the file replaces it although
             // its name matches a default pattern.
             Write(f + "/OLD.TXT~", "older");
             // Also an entry of the row's archive, inside a folder the defaults match: the folder
             // has to be entered for this file to be found.
             Write(f + "/CVS/Entries", "E");
             // No entry has this name, so the default applies after all and it is the 1 excluded.
             // An entry in the same folder does not bring its neighbours in.
             Write(f + "/CVS/Root", "new, not an entry's");
         },
         {},
         0,
         ".\\OLD.TXT~: stored, 5 bytes\nCVS\\Entries: stored, 1 bytes\n"
         "2 entries replaced, 0 kept, 0 files left out, 1 excluded by default\n",
         "",
         {".", "CVS"},
         {".\\OLD.TXT~", "CVS\\Entries"},
         {{"OLD.TXT~", "older"}, {"CVS/", ""}, {"CVS/Entries", "E"}},
         {".\\OLD.TXT~", "CVS\\Entries"},
         true,
         test::BuildArchive(
             {{{".", {Stored("OLD.TXT~", "old")}}, {"CVS", {Stored("Entries", "e")}}}})},
        {"--sync keeps an empty directory of the archive that the defaults match",
         nullptr,
         {"--sync"},
         0,
         "0 entries replaced, 1 kept, 0 files left out\n",
         "",
         {},
         {},
         {},
         {},
         true,
         test::BuildArchive({{{".", {Stored("A.TXT", "a")}}, {"OLD~", {}}}})},
        {"a new file where the archive makes a directory is left out",
         [](const std::string& f) {
             // The folder has to go before a file can take its name, which also leaves the entry
             // SOUND\BEEP.VOC without a file. Without --sync that entry and its directory stay, so
             // the new file would clash with the directory: it is left out and the status is 1.
             fs::remove_all(f + "/SOUND");
             Write(f + "/SOUND", "a file now");
         },
         {},
         1,
         "0 entries replaced, 4 kept (1 with no file in the folder), 1 file left out\n",
         "in the place of a directory of the archive, left out: SOUND\n"
         "kept, no file in the folder: " +
             test::ShownPath("SOUND/BEEP.VOC") + "\n"},
        {"--sync: a file may take the place of a directory that goes",
         [](const std::string& f) {
             // The same change as in the row before, but --sync removes the directory and its
             // entry, which frees the name. The file becomes an entry of the top folder and is
             // listed as .\SOUND.
             fs::remove_all(f + "/SOUND");
             Write(f + "/SOUND", "a file now");
         },
         {"--sync"},
         0,
         "SOUND: removed, directory\n.\\SOUND: added, stored, 10 bytes\nSOUND\\BEEP.VOC: removed\n"
         "0 entries replaced, 1 added, 1 removed, 3 kept, 0 files left out\n",
         "",
         {".", "DATA"},
         {".\\README.TXT", ".\\PATCH.BIN", ".\\SOUND", "DATA\\SHIPS.TXT"},
         With(BaseTree, {{"SOUND", "a file now"}}, {"SOUND/", "SOUND/BEEP.VOC"}),
         {"SOUND\\BEEP.VOC"}},
        {"every new name without a code page 437 form is named, and nothing is written",
         [](const std::string& f) {
             // Names are written as UTF-8 bytes; E2 82 AC is U+20AC, which code page 437 lacks.
             // The folder further down begins with U+03A9, which the code page does have, so the
             // error there names the second character alone.
             Write(f + "/LEVEL2/5\xE2\x82\xAC.TXT", "5");
             // A name that can be encoded, next to one that cannot: it draws no error, yet it is
             // not packed either, because one bad name stops the whole run.
             Write(f + "/LEVEL2/OK.TXT", "ok");
             Write(f + "/B\xE2\x98\x83.TXT", "b");
             // A folder at fault stands for everything in it.
             Write(f + "/\xCE\xA9\xE2\x82\xAC/X.TXT", "x");
         },
         {},
         2,
         "",
         "kalderex-pack: B\xE2\x98\x83.TXT: '\xE2\x98\x83' (U+2603) has no code page 437 form\n"
         "kalderex-pack: " +
             test::ShownPath("LEVEL2/5\xE2\x82\xAC.TXT") +
             ": '\xE2\x82\xAC' (U+20AC) has no code page 437 form\n"
             "kalderex-pack: \xCE\xA9\xE2\x82\xAC: '\xE2\x82\xAC' (U+20AC) has no code page 437 "
             "form\n",
         {},
         {},
         {},
         {},
         false},
        {"a file of an entry of unknown format is left out",
         [](const std::string& f) { Write(f + "/PATCH.BIN", "patch"); },
         {},
         1,
         "0 entries replaced, 4 kept, 1 file left out\n",
         "unknown entry format, not replaced: PATCH.BIN\n"},
        {"--dry-run says what it would write, and writes nothing",
         [](const std::string& f) {
             // A replacement and an addition together, so the listing and both counts of a dry run
             // are checked against what a real run would say.
             Write(f + "/DATA/SHIPS.TXT", "SHIPS!");
             Write(f + "/DATA/NEW.TXT", "new");
         },
         {"--dry-run"},
         0,
         "DATA\\SHIPS.TXT: stored, 6 bytes\nDATA\\NEW.TXT: added, stored, 3 bytes\n"
         "dry run, nothing written: 1 entry replaced, 1 added, 3 kept, 0 files left out\n",
         "",
         {},
         {},
         {},
         {},
         false},
        {"--dry-run ends with the status the run would end with",
         [](const std::string& f) { Write(f + "/PATCH.BIN", "patch"); },
         {"--dry-run"},
         1,
         "dry run, nothing written: 0 entries replaced, 4 kept, 1 file left out\n",
         "unknown entry format, not replaced: PATCH.BIN\n",
         {},
         {},
         {},
         {},
         false},
        {"--quiet says the summary and the errors alone",
         [](const std::string& f) {
             // Four changes, one for each part of the summary: an entry replaced, one added, a
             // file left out, and an entry whose file is gone.
             Write(f + "/DATA/SHIPS.TXT", "SHIPS!");
             Write(f + "/DATA/NEW.TXT", "new");
             Write(f + "/PATCH.BIN", "patch");
             // Without --sync the entry is kept and still extracts. The summary counts it, but the
             // line that names it on standard error is dropped by --quiet, while the one about
             // PATCH.BIN remains.
             fs::remove(f + "/SOUND/BEEP.VOC");
         },
         {"--quiet"},
         1,
         "1 entry replaced, 1 added, 3 kept (1 with no file in the folder), 1 file left out\n",
         "unknown entry format, not replaced: PATCH.BIN\n",
         BaseNames,
         {".\\README.TXT", ".\\PATCH.BIN", "DATA\\SHIPS.TXT", "DATA\\NEW.TXT", "SOUND\\BEEP.VOC"},
         With(BaseTree, {{"DATA/SHIPS.TXT", "SHIPS!"}, {"DATA/NEW.TXT", "new"}}),
         {"DATA\\SHIPS.TXT"}},
        {"--verbose lists the kept entries too, in their places",
         [](const std::string& f) { Write(f + "/DATA/SHIPS.TXT", "SHIPS!"); },
         {"--verbose"},
         0,
         ".\\README.TXT: kept, compressed, 900 bytes (" + Percent(ReadmeStream.size(), 900) +
             "%)\n.\\PATCH.BIN: kept, FileId 96\nDATA\\SHIPS.TXT: stored, 6 bytes\n"
             "SOUND\\BEEP.VOC: kept, stored, 4 bytes\n1 entry replaced, 3 kept, 0 files left out\n",
         "",
         BaseNames,
         BasePaths,
         With(BaseTree, {{"DATA/SHIPS.TXT", "SHIPS!"}}),
         {"DATA\\SHIPS.TXT"}},
    };
}

class LoopCases : public testing::TestWithParam<LoopCase> {};

// Runs one row from extraction to the finished archive. The checks narrow step by step: what was
// only read, what was said, which files exist, and then the content, as far as the row describes
// it.
TEST_P(LoopCases, SayWhatTheyDoAndKeepEveryKeptEntry) {
    const LoopCase& c = GetParam();
    test::PackScratch scratch;
    // Fills the folder from the row's archive, so it has to come before the change, which edits or
    // removes extracted files.
    test::ExtractOriginal(scratch, c.Archive);
    // Calling an empty std::function would throw, and one row passes nullptr.
    if (c.Change) c.Change(scratch.Folder());
    // Taken after the change and before the run, so a difference later can only come from the run.
    const test::Tree folder = test::ListTree(scratch.Folder());
    const test::RunResult run = test::PatchRun(scratch, c.Options);
    // The original and the folder are only read.
    EXPECT_EQ(test::ListTree(scratch.Folder()), folder);
    // Compared as a bool to keep the archive's bytes out of a failure message.
    EXPECT_TRUE(test::ReadFile(scratch.Scratch / "ORIG.ARC") == scratch.Original);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.Errors, c.Errors);
    if (!c.Written) {
        // The exact set of names, so a temporary file left behind fails the row just as a NEW.ARC
        // would.
        EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"ORIG.ARC", "work"}));
        return;
    }
    EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "ORIG.ARC", "work"}));
    const std::string patched = scratch.New();
    // A row without names expects that nothing changed. Byte equality covers everything the checks
    // below would look at, so such rows leave Paths and Extracted empty.
    if (c.Names.empty()) {
        EXPECT_TRUE(patched == scratch.Original);
        return;
    }
    EXPECT_EQ(NamesOf(patched), c.Names);
    EXPECT_EQ(PathsOf(patched), c.Paths);
    // Needs the row's Rewritten to be complete: a replaced entry missing from it fails here
    // because its data differs, a removed one because it is not found.
    ExpectKeptEntriesUnchanged(scratch.Original, patched, c.Rewritten);
    // Reads the new archive back through extraction, which shows that the added and replaced
    // entries decode to the folder's content.
    EXPECT_EQ(test::ExtractedTree(patched), c.Extracted);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopCases, testing::ValuesIn(Cases()));

}  // namespace
}  // namespace kalderex

namespace kalderex {
namespace {

// The fresh form leaves out what --exclude and the defaults match, says as
// much as it is asked to, and writes nothing on a dry run.
struct FreshCase {
    // Shown by PrintTo when the row fails.
    const char* What;
    std::vector<std::string> Options;
    int ExitStatus;
    std::string Output;
    test::Tree Extracted;  // empty: nothing written
};

void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.What; }

// Holds no state; the class exists to give these rows a suite of their own, apart from LoopCases.
class FreshLoop : public testing::TestWithParam<FreshCase> {};

TEST_P(FreshLoop, LeaveOutWhatIsExcludedAndSayAsAsked) {
    const FreshCase& c = GetParam();
    test::PackScratch scratch;
    // The four files and the two subfolders give the counts in the rows: .git and B.TXT~ match the
    // defaults, SUB/C.O matches *.O, and A.TXT matches nothing. With both sets of patterns that
    // makes 3 excluded, 2 of them by default; with neither, 4 entries are written.
    Write(scratch.Folder() + "/A.TXT", "a");
    Write(scratch.Folder() + "/.git/HEAD", "ref");
    Write(scratch.Folder() + "/B.TXT~", "b");
    Write(scratch.Folder() + "/SUB/C.O", "c");
    const test::RunResult run = test::FreshRun(scratch, c.Options);
    EXPECT_EQ(run.ExitStatus, c.ExitStatus);
    EXPECT_EQ(run.Output, c.Output);
    // Holds for all rows: excluded files are counted in the summary and are no error.
    EXPECT_EQ(run.Errors, "");
    // An empty tree stands for a dry run, so a row that writes an archive must list at least one
    // path.
    if (c.Extracted.empty()) {
        EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"work"}));
    } else {
        EXPECT_EQ(test::ExtractedTree(scratch.New()), c.Extracted);
    }
}

// In the first row SUB loses its one file to the pattern and is still packed as an empty
// directory, while .git is matched itself and disappears altogether.
INSTANTIATE_TEST_SUITE_P(
    Table, FreshLoop,
    testing::Values(
        FreshCase{"--exclude and the defaults leave files out, a folder stays",
                  {"--exclude", "*.O"},
                  0,
                  ".\\A.TXT: stored, 1 bytes\n"
                  "1 entry written, 0 kept, 0 files left out, 3 excluded (2 by default)\n",
                  {{"A.TXT", "a"}, {"SUB/", ""}}},
        FreshCase{"--no-default-excludes packs what the defaults leave out",
                  {"--no-default-excludes", "--quiet"},
                  0,
                  "4 entries written, 0 kept, 0 files left out\n",
                  {{"A.TXT", "a"},
                   {"B.TXT~", "b"},
                   {".git/", ""},
                   {".git/HEAD", "ref"},
                   {"SUB/", ""},
                   {"SUB/C.O", "c"}}},
        FreshCase{"--dry-run writes nothing",
                  {"--dry-run"},
                  0,
                  ".\\A.TXT: stored, 1 bytes\nSUB\\C.O: stored, 1 bytes\n"
                  "dry run, nothing written: 2 entries written, 0 kept, 0 files left out, 2 "
                  "excluded by default\n",
                  {}}));

// On a terminal, standard error shows one line of progress, drawn over
// itself and erased at the end; into a pipe, and with --quiet, nothing.
TEST(Progress, OneLineOnATerminalErasedAtTheEnd) {
    KALDEREX_SKIP_ON(Windows, "Wine's console draws the line itself");
    test::PackScratch scratch;
    // Words in no order, which one thread encodes for a second or so.
    const char* const words[] = {"alpha",  "ship",  "captain", "warp",
                                 "shield", "cadet", "the",     "of"};
    // A fixed seed, so the texts and the work of encoding them are the same on every run.
    std::mt19937 random(16);
    // Sixteen files of a little over 1 MiB each; the number comes back below in the expected " of
    // 16 files".
    for (int i = 0; i < 16; ++i) {
        std::string text;
        while (text.size() < std::size_t{1} << 20) text += std::string(words[random() % 8]) + " ";
        Write(scratch.Folder() + "/TEXT" + std::to_string(i), text);
    }
    test::RunOptions terminal;
    // Makes standard error a terminal for this run; the piped run further down goes without it.
    terminal.ErrorsTerminal = true;
    // One thread stretches the run, so that there is time for progress to be drawn.
    const test::RunResult shown = test::FreshRun(scratch, {"--threads", "1"}, terminal);
    ASSERT_EQ(shown.ExitStatus, 0);
    // Every piece between carriage returns is a line of progress or the
    // blanks that erase one, and the blanks come last.
    std::size_t drawn = 0;
    // Ends up as the last piece that is not empty, which must be the blanks that erase the line.
    std::string last;
    // The step is taken inside the loop, by moving to the next carriage return. The search starts
    // one past the current one, so each pass advances by at least one character.
    for (std::size_t at = 0; at < shown.Errors.size();) {
        ASSERT_EQ(shown.Errors[at], '\r') << shown.Errors.substr(at, 80);
        // Where no further carriage return is found, npos is the largest value and the size wins,
        // so the last piece runs to the end. For "\rwriting: 1 of 16 files\r" the first pass finds
        // the end at 23 and takes a piece of 22 characters; the second starts at 23 and gets an
        // empty one.
        const std::size_t end = std::min(shown.Errors.find('\r', at + 1), shown.Errors.size());
        const std::string piece = shown.Errors.substr(at + 1, end - at - 1);
        at = end;
        // A carriage return with nothing behind it merely moves the cursor, and must not replace
        // the blanks remembered as the last piece.
        if (piece.empty()) continue;
        last = piece;
        // Blank pieces are erasures: they are remembered but not counted as drawn.
        if (last.find_first_not_of(' ') != std::string::npos) {
            EXPECT_TRUE(last.starts_with("writing: ") || last.starts_with("checking: ")) << last;
            if (last.starts_with("writing: ")) {
                EXPECT_NE(last.find(" of 16 files"), std::string::npos) << last;
            }
            // A line that wrapped at 80 columns could not be drawn over, since a carriage return
            // goes back only to the start of the current row.
            EXPECT_LT(last.size(), 80u) << last;
            ++drawn;
        }
    }
    // Without this an empty standard error would pass, as the loop above would not run at all.
    EXPECT_GT(drawn, 0u) << "no progress in a run of " << shown.Output;
    EXPECT_TRUE(!last.empty() && last.find_first_not_of(' ') == std::string::npos)
        << "the last line is not erased";
    // The first run has already written the new archive, so this one and the next need --force to
    // write over it.
    const test::RunResult piped = test::FreshRun(scratch, {"--threads", "1", "--force"});
    EXPECT_EQ(piped.Errors, "");
    // Standard error is a terminal again, so the silence here is due to --quiet alone.
    const test::RunResult quiet =
        test::FreshRun(scratch, {"--threads", "1", "--force", "--quiet"}, terminal);
    EXPECT_EQ(quiet.Errors, "");
}

}  // namespace
}  // namespace kalderex

namespace kalderex {
namespace {

// A link that leads back into the folder through its absolute path is the
// file it leads to, found among the files the walk met: the ones the
// patterns leave out too.
TEST(FreshLinks, ALinkToAFileThePatternsLeaveOutIsThatFilesBytes) {
    KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as files");
    test::PackScratch scratch;
    // The trailing tilde matches a default pattern, as B.TXT~ does in the fresh rows, so this file
    // gets no entry under its own name.
    Write(scratch.Folder() + "/NOTES.TXT~", "notes");
    // The target comes first and the link second. The link's own name matches no pattern, so it is
    // packed.
    fs::create_symlink(scratch.Folder() + "/NOTES.TXT~", scratch.Folder() + "/NOTES.TXT");
    const test::RunResult run = test::FreshRun(scratch);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    // One file with the target's bytes: the content arrives through the link, and the excluded
    // target does not appear beside it.
    EXPECT_EQ(test::ExtractedTree(scratch.New()), (test::Tree{{"NOTES.TXT", "notes"}}));
}

}  // namespace
}  // namespace kalderex
