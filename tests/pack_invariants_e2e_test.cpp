// The two promises of kalderex-pack, over random archives and folders:
// patching an unmodified extraction gives the original byte for byte, and
// extracting a fresh archive gives the folder back.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/pack_scratch.h"
#include "text/cp437.h"

namespace kalderex {
namespace {

using test::EntryLayout;

// Text that compresses, or bytes that do not, of a random length (some of
// them empty, some past one chunk).
std::string RandomContent(std::mt19937& random) {
    const std::size_t sizes[] = {0, 1, 17, 900, 4096, 33000, 70000};
    const std::size_t size = sizes[random() % 7];
    if (random() % 2 == 0) return test::Text(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// An archive that kalderex extracts to the end: directories named in the
// ways that lead to one folder ("DATA\\TEXT", "DATA\TEXT", ".\SOUND"),
// entries stored, compressed in random chunk kinds and of unknown format,
// names of code page 437 letters, and paths that occur more than once.
std::string RandomArchive(std::mt19937& random) {
    const char* directories[] = {".",
                                 "DATA",
                                 "DATA\\TEXT",
                                 "DATA\\\\TEXT",
                                 ".\\SOUND",
                                 "SOUND",
                                 "S\x9A"
                                 "D"};
    const char* names[] = {"A.TXT", "B.DAT", "\x8ERGER.TXT", "EMPTY", "C.BIN"};
    test::ArchiveLayout layout;
    const std::size_t directoryCount = 1 + random() % 4;
    for (std::size_t d = 0; d < directoryCount; ++d) {
        test::DirectoryLayout directory{directories[random() % 7], {}};
        const std::size_t entryCount = random() % 5;
        for (std::size_t e = 0; e < entryCount; ++e) {
            const std::string name = names[random() % 5];
            const std::string content = RandomContent(random);
            switch (random() % 5) {
                case 0:
                case 1: directory.Entries.push_back(test::Stored(name, content)); break;
                case 2:
                case 3:
                    directory.Entries.push_back(
                        test::Compressed(name, test::PackRandomly(content, random),
                                         static_cast<std::int32_t>(content.size())));
                    break;
                default: directory.Entries.push_back(test::Unknown(name, 96));
            }
        }
        layout.Directories.push_back(directory);
    }
    return test::BuildArchive(layout);
}

TEST(PackInvariant, PatchingAnUnmodifiedExtractionGivesTheOriginal) {
    std::mt19937 random(20261225);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::PackScratch scratch;
        test::ExtractOriginal(scratch, RandomArchive(random));
        const test::RunResult run = test::PatchRun(scratch);
        if (test::FieldPositions(scratch.Original).empty()) {
            // Tables of no entry are what any file reads as: refused.
            EXPECT_EQ(run.ExitStatus, 2);
            EXPECT_EQ(run.Errors.find("kalderex-pack: ORIG.ARC holds no entries"), 0u);
            continue;
        }
        ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        ASSERT_TRUE(scratch.New() == scratch.Original);
        EXPECT_EQ(run.Output.substr(0, 19), "0 entries replaced,");
    }
}

// The host path kalderex writes an entry to, for the archives above: each
// level of its DOS path with every byte of 0x80 or more as its glyph,
// "." and empty levels dropped.
std::string HostPathOf(const test::ReadEntry& entry) {
    std::string path;
    std::string level;
    const auto endLevel = [&] {
        if (!level.empty() && level != ".") path += (path.empty() ? "" : "/") + level;
        level.clear();
    };
    for (const char c : entry.Directory + "\\" + entry.Name) {
        if (c == '\\') {
            endLevel();
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            text::AppendGlyphUtf8(level, static_cast<unsigned char>(c));
        } else {
            level += c;
        }
    }
    endLevel();
    return path;
}

// Changes an extraction at random: files get bytes more, go, get other
// names; new files come into its folders and into new ones, an empty
// folder too. Gives the paths of the files it touched.
std::set<std::string> ChangeAtRandom(const std::string& folder, std::mt19937& random) {
    std::set<std::string> touched;
    for (const auto& [path, content] : test::ListTree(folder)) {
        if (path.back() == '/' || path == "KALDEREX.LOG") continue;
        switch (random() % 6) {
            case 0: test::WriteFile(folder + "/" + path, content + "more"); break;
            case 1: std::filesystem::remove(folder + "/" + path); break;
            case 2:
                std::filesystem::rename(folder + "/" + path, folder + "/" + path + "_MOVED");
                break;
            default: continue;
        }
        touched.insert(path);
    }
    for (const auto& [path, content] : test::ListTree(folder)) {
        if (path.back() == '/' && random() % 2 == 0)
            test::WriteFile(folder + "/" + path + "NEW" + std::to_string(random() % 100),
                            RandomContent(random));
    }
    if (random() % 2 == 0) {
        std::filesystem::create_directories(folder + "/FRESH/DEEP");
        test::WriteFile(folder + "/FRESH/DEEP/new.bin", RandomContent(random));
    }
    if (random() % 2 == 0) std::filesystem::create_directories(folder + "/EMPTY NEW");
    return touched;
}

// With files changed, removed, renamed and added, --sync gives an archive
// that kalderex extracts to the folder as it is, in which every entry whose
// file was not touched keeps its fields and its data's bytes.
TEST(PackInvariant, PatchingAChangedFolderWithSyncGivesTheFolderBack) {
    std::mt19937 random(29);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::PackScratch scratch;
        test::ExtractOriginal(scratch, RandomArchive(random));
        if (test::FieldPositions(scratch.Original).empty()) continue;
        const std::set<std::string> touched = ChangeAtRandom(scratch.Folder(), random);
        test::Tree folder = test::ListTree(scratch.Folder());
        folder.erase("KALDEREX.LOG");
        const test::RunResult run = test::PatchRun(scratch, {"--sync"});
        ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        const std::string patched = scratch.New();
        EXPECT_EQ(test::ExtractedTree(patched), folder);
        const std::vector<test::ReadEntry> after = test::ReadEntries(patched);
        std::size_t next = 0;
        for (const test::ReadEntry& entry : test::ReadEntries(scratch.Original)) {
            if ((entry.FileId == 32 || entry.FileId == 64) && touched.count(HostPathOf(entry)) != 0)
                continue;
            while (next < after.size() &&
                   (after[next].Directory != entry.Directory || after[next].Name != entry.Name))
                ++next;
            ASSERT_LT(next, after.size()) << entry.Directory << "\\" << entry.Name;
            const test::ReadEntry& kept = after[next++];
            EXPECT_EQ(kept.FileId, entry.FileId);
            EXPECT_EQ(kept.FileSize, entry.FileSize);
            EXPECT_EQ(kept.CompressedSize, entry.CompressedSize);
            EXPECT_TRUE(kept.Data == entry.Data) << entry.Directory << "\\" << entry.Name;
        }
    }
}

// A folder of random directories (empty ones too) and files, with names of
// code page 437 letters, blanks and lower case.
test::Tree RandomFolder(std::mt19937& random) {
    const char* directories[] = {"",
                                 "DATA/",
                                 "DATA/TEXT/",
                                 "S\xC3\xBC"
                                 "d/",
                                 "EMPTY DIR/",
                                 "x/y/z/"};
    const char* names[] = {"a.txt", "\xC3\x84rger.txt", "MY FILE", "n", "\xC3\x9F", "e.bin"};
    test::Tree folder;
    for (int i = 0; i < 6; ++i) {
        std::string directory = directories[random() % 6];
        for (std::size_t slash = directory.find('/'); slash != std::string::npos;
             slash = directory.find('/', slash + 1))
            folder[directory.substr(0, slash + 1)] = "";
        if (random() % 3 != 0) folder[directory + names[random() % 6]] = RandomContent(random);
    }
    return folder;
}

void MakeFolder(const std::string& root, const test::Tree& tree) {
    std::filesystem::create_directories(root);
    for (const auto& [path, content] : tree) {
        if (path.back() == '/') {
            std::filesystem::create_directories(root + "/" + path);
        } else {
            test::WriteFile(root + "/" + path, content);
        }
    }
}

TEST(PackInvariant, ExtractingAFreshArchiveGivesTheFolderBack) {
    std::mt19937 random(1989);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::PackScratch scratch;
        const test::Tree folder = RandomFolder(random);
        MakeFolder(scratch.Folder(), folder);
        const test::RunResult run = test::FreshRun(scratch);
        ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        EXPECT_EQ(test::ExtractedTree(scratch.New()), folder);
        EXPECT_EQ(test::ListTree(scratch.Folder()), folder);
        EXPECT_EQ(test::ScratchNames(scratch), (std::set<std::string>{"NEW.ARC", "work"}));
    }
}

// The encoding runs on the threads, and the bytes never depend on them:
// files of several segments each, and many small ones.
TEST(PackInvariant, OneThreadAndEightWriteTheSameBytes) {
    test::PackScratch scratch;
    test::Tree folder;
    std::mt19937 random(8);
    folder["BIG.TXT"] = test::Text(1 << 20);
    folder["SMALL/"] = "";
    for (int i = 0; i < 40; ++i) folder["SMALL/" + std::to_string(i)] = RandomContent(random);
    MakeFolder(scratch.Folder(), folder);
    ASSERT_EQ(test::FreshRun(scratch, {"--threads", "1"}).ExitStatus, 0);
    const std::string one = scratch.New();
    ASSERT_EQ(test::FreshRun(scratch, {"--threads", "8", "--force"}).ExitStatus, 0);
    EXPECT_TRUE(scratch.New() == one);
    EXPECT_EQ(test::ExtractedTree(one), folder);
}

}  // namespace
}  // namespace kalderex
