// Names that Windows cannot hold faithfully: device names, levels ending in
// a dot or a space, the characters Windows forbids and control bytes. The
// Windows build refuses them like a path that leaves the tree (an output
// ends the run with 5, a directory is passed over whole); the POSIX build
// makes them as they are. Each row carries both outcomes, and the run is
// checked against the one of the host under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "support/archive_builder.h"
#include "support/files.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;

const std::string Complete = "\xFE Clearing up and closing files... complete\r\n";

struct NameCase {
    const char* What;
    std::string Directory;  // holds one stored file of the content "x"
    std::string Name;
    bool WindowsHoldsDirectory;
    bool WindowsHoldsName;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.What; }

// The directory's levels as the tree lists them ("A/", "A/B/"), "." none.
Tree DirectoryLevels(const std::string& directory) {
    Tree levels;
    if (directory == ".") return levels;
    for (std::size_t i = 0; i <= directory.size(); ++i) {
        if (i == directory.size() || directory[i] == '\\') {
            std::string level = directory.substr(0, i);
            std::replace(level.begin(), level.end(), '\\', '/');
            levels[level + "/"] = "";
        }
    }
    return levels;
}

EndCase Expected(const NameCase& c) {
    const std::string path = c.Directory + "\\" + c.Name;
    EndCase end{c.What, OneStoredFile(c.Directory, c.Name), 0, Complete, {}};
    const bool windows = TestedHost() == ToolHost::Windows;
    if (!windows || (c.WindowsHoldsDirectory && c.WindowsHoldsName)) {
        end.Files = DirectoryLevels(c.Directory);
        std::string onDisk = c.Directory == "." ? c.Name : c.Directory + "\\" + c.Name;
        std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
        end.Files[onDisk] = "x";
        return end;
    }
    end.Code = 5;
    end.ConsoleEnd = "Extracting " + path + "... Runtime error 005 at OpenOutput.\r\n";
    if (c.WindowsHoldsDirectory) end.Files = DirectoryLevels(c.Directory);
    return end;
}

class WindowsNames : public testing::TestWithParam<NameCase> {};

TEST_P(WindowsNames, AreRefusedOnlyWhereTheHostCannotHoldThem) { ExpectEnd(Expected(GetParam())); }

std::vector<NameCase> Cases() {
    std::vector<NameCase> cases = {
        {"a device name", ".", "CON", true, false},
        {"a device name in lower case with an extension", ".", "nul.txt", true, false},
        {"a numbered device name with two extensions", ".", "Com1.tar.gz", true, false},
        {"the last printer", ".", "LPT9", true, false},
        {"a name that begins like a device", ".", "CONSOLE", true, true},
        {"device numbers outside 1 to 9", ".", "COM0.LPT10", true, true},
        {"a trailing dot", ".", "README.", true, false},
        {"a trailing space", ".", "README ", true, false},
        {"a leading space and inner dots", ".", " READ..ME", true, true},
        {"a tab", ".", "A\tB", true, false},
        {"a device name as the directory", "PRN", "F", false, false},
        {"a directory level ending in a dot", "DATA.\\SUB", "F", false, false},
        {"a device name deeper down: no level is made", "DATA\\AUX", "F", false, false},
        {"a file below a directory that holds", "DATA", "F?", true, false},
    };
    for (const auto& [what, forbidden] : {std::pair{"'<' in a name", "<"},
                                          {"'>' in a name", ">"},
                                          {"'\"' in a name", "\""},
                                          {"'|' in a name", "|"},
                                          {"'?' in a name", "?"},
                                          {"'*' in a name", "*"}}) {
        cases.push_back({what, ".", std::string("A") + forbidden + "B", true, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsNames, testing::ValuesIn(Cases()));

// A path of 255 bytes of code page 437 letters, which below the working
// directory passes Windows's MAX_PATH of 260 characters: written all the same.
TEST(WindowsNames, APathPastMaxPathIsWritten) {
    const std::string level(127, '\x81');  // 'ü', two bytes each on Linux
    std::string onDisk;
    for (std::size_t i = 0; i < level.size(); ++i) onDisk += "\xC3\xBC";
    Extraction run;
    Extract(run, OneStoredFile(level, level));
    ASSERT_GT(run.Work().size() + 1 + 255, 260u);
    EXPECT_EQ(run.Result.ExitStatus, 0);
    EXPECT_TRUE(run.Result.Output.ends_with(Complete));
    EXPECT_EQ(run.Tree, (Tree{{onDisk + "/", ""}, {onDisk + "/" + onDisk, "x"}}));
}

// The archive and the log named in another case: on Windows the same file,
// refused before a byte of it changes; on POSIX another file.
TEST(WindowsNames, TheArchiveOrTheLogInAnotherCaseIsRefusedOnWindows) {
    const bool windows = TestedHost() == ToolHost::Windows;
    for (std::string name : {"test.arc", "Kalderex.Log"}) {
        TempDir dir;
        const std::string archive = OneStoredFile(".", name);
        WriteFile(dir / "TEST.ARC", archive);
        RunResult run = RunKalderex(dir.Path(), {"TEST.ARC"});
        EXPECT_EQ(ReadFile(dir / "TEST.ARC"), archive) << name;
        const std::string extracting = "Extracting .\\" + name + "... ";
        if (windows) {
            EXPECT_EQ(run.ExitStatus, 5) << name;
            EXPECT_TRUE(run.Output.ends_with(extracting + "Runtime error 005 at OpenOutput.\r\n"))
                << name;
            EXPECT_TRUE(ReadFile(dir / "KALDEREX.LOG").ends_with(extracting)) << name;
        } else {
            EXPECT_EQ(run.ExitStatus, 0) << name;
            EXPECT_EQ(ReadFile(dir / name), "x") << name;
        }
    }
}

}  // namespace
}  // namespace kalderex
