// The patterns of --exclude and the default excludes: fnmatch's wildcards,
// a pattern without '/' against every level, one with '/' against the path
// from the folder, a folder taking all below it.
#include <gtest/gtest.h>

#include "pack/exclude.h"
#include "support/run_tool.h"

namespace kalderex::pack {
namespace {

struct MatchCase {
    const char* Pattern;
    const char* Text;
    bool Matches;
};

// Brackets shown as parentheses: the test list that the label check reads
// splits its lines as a CMake list, which holds a bracket's text together.
std::string Shown(std::string text) {
    for (char& c : text) c = c == '[' ? '(' : c == ']' ? ')' : c;
    return text;
}

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "'" << Shown(c.Pattern) << "' on '" << Shown(c.Text) << "'";
}

class Wildcards : public testing::TestWithParam<MatchCase> {};

TEST_P(Wildcards, MatchAsFnmatchDoes) {
    EXPECT_EQ(MatchesPattern(GetParam().Pattern, GetParam().Text), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wildcards,
    testing::Values(
        MatchCase{"*~", "SHIPS.TXT~", true}, MatchCase{"*~", "SHIPS.TXT", false},
        MatchCase{".*.swp", ".SHIPS.TXT.swp", true}, MatchCase{".*.swp", "SHIPS.swp", false},
        MatchCase{"*", "", true}, MatchCase{"", "", true}, MatchCase{"", "a", false},
        // '*' takes '/' too, as tar's --exclude lets it.
        MatchCase{"DATA/*.TXT", "DATA/SUB/A.TXT", true}, MatchCase{"a*b*c", "axxbyyc", true},
        MatchCase{"a*b*c", "axxbyy", false}, MatchCase{"*a*a", "aaab", false},
        MatchCase{"??.TXT", "AB.TXT", true}, MatchCase{"??.TXT", "A.TXT", false},
        // '?' is one character, however many bytes it takes.
        MatchCase{"?RGER", "\xC3\x84RGER", true}, MatchCase{"[A-C]*", "BEEP.VOC", true},
        MatchCase{"[A-C]*", "DATA", false}, MatchCase{"[!A-C]*", "DATA", true},
        MatchCase{"[^A-C]*", "BEEP", false}, MatchCase{"[]]", "]", true},
        MatchCase{"[!]]", "]", false}, MatchCase{"[\xC3\x84-\xC3\x96]X", "\xC3\x96X", true},
        // A '[' without its ']' is the character itself.
        MatchCase{"[AB", "[AB", true}, MatchCase{"[AB", "A", false},
        // A byte that is not UTF-8 matches only itself.
        MatchCase{"?", "\xFF", true}, MatchCase{"\xFF", "\xFF", true},
        MatchCase{"\xFE", "\xFF", false}));

TEST(Wildcards, ABackslashQuotesOnPosixAndSeparatesOnWindows) {
#ifdef _WIN32
    EXPECT_TRUE(PathPatterns({"DATA\\*.TXT"}).Matches("DATA/A.TXT"));
#else
    EXPECT_TRUE(MatchesPattern("\\*", "*"));
    EXPECT_FALSE(MatchesPattern("\\*", "A"));
    EXPECT_TRUE(MatchesPattern("[\\]]", "]"));
#endif
}

struct PathCase {
    std::vector<std::string> Patterns;
    const char* Path;
    bool Matches;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    for (const std::string& p : c.Patterns) *os << "'" << Shown(p) << "' ";
    *os << "on '" << Shown(c.Path) << "'";
}

class Paths : public testing::TestWithParam<PathCase> {};

TEST_P(Paths, NamesAtAnyLevelPathsFromTheFolder) {
    EXPECT_EQ(PathPatterns(GetParam().Patterns).Matches(GetParam().Path), GetParam().Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Paths,
    testing::Values(
        // Without '/': a name at any level, and everything below a folder
        // of that name.
        PathCase{{".git"}, ".git", true}, PathCase{{".git"}, ".git/objects/ab/cd", true},
        PathCase{{".git"}, "MOD/.git/HEAD", true}, PathCase{{".git"}, "MOD/.gitignore", false},
        PathCase{{"*.BAK"}, "DATA/SHIPS.BAK", true},
        // With '/': the path from the folder, and below it.
        PathCase{{"DATA/TEXT"}, "DATA/TEXT/MISSION.TXT", true},
        PathCase{{"DATA/TEXT"}, "MOD/DATA/TEXT/MISSION.TXT", false},
        PathCase{{"DATA/*.TXT"}, "DATA/SHIPS.TXT", true},
        // A leading '/' or './' anchors, a trailing '/' names a folder.
        PathCase{{"/SOUND"}, "SOUND/BEEP.VOC", true}, PathCase{{"/SOUND"}, "X/SOUND", false},
        PathCase{{"./SOUND"}, "SOUND", true}, PathCase{{"SOUND/"}, "X/SOUND/BEEP.VOC", true},
        // Several patterns: any of them.
        PathCase{{"A", "B"}, "X/B", true}, PathCase{{}, "A", false}));

TEST(Paths, CaseCountsOnPosixOnly) {
#ifdef _WIN32
    EXPECT_TRUE(PathPatterns({"thumbs.db"}).Matches("Thumbs.db"));
#else
    EXPECT_FALSE(PathPatterns({"thumbs.db"}).Matches("Thumbs.db"));
#endif
}

TEST(Paths, TheDefaultsLeaveOutVersionControlEditorAndSystemFiles) {
    const PathPatterns defaults(DefaultExcludePatterns());
    for (const char* path :
         {".git/HEAD", "SUB/.svn", ".hg", ".bzr/x", "CVS/Entries", "DATA/SHIPS.TXT~",
          "DATA/.SHIPS.TXT.swp", "Thumbs.db", "desktop.ini", "SOUND/.DS_Store"})
        EXPECT_TRUE(defaults.Matches(path)) << path;
    for (const char* path : {"DATA/SHIPS.TXT", "GIT", "SHIPS.swp", ".gitignore", "CVS.TXT"})
        EXPECT_FALSE(defaults.Matches(path)) << path;
}

}  // namespace
}  // namespace kalderex::pack
