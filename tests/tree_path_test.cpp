// The one promise that keeps archives inside their tree, as a table of
// paths: what stays inside, what is refused, and the exact text that is
// tested and mapped.
#include "archive/tree_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalderex {
namespace {

using namespace std::string_literals;

TEST(TreePath, StaysInsideTree) {
    struct Case {
        std::string Path;
        bool Inside;
    };
    for (const Case& c : std::vector<Case>{
             {"", true},         {"A", true},      {".", true},      {".\\A", true},
             {"...", true},      {"..a", true},    {"a..", true},    {"A\\...\\B", true},
             {"A\\", true},      {"\\A", false},   {"/A", false},    {"C:\\A", false},
             {"C:A", false},     {"A\\B:", false}, {"..", false},    {"A\\..\\B", false},
             {"A/../B", false},  {"A\\..", false}, {"..\\X", false}, {"A/..\\..\\X", false},
             {"A\\..\\", false},
         }) {
        EXPECT_EQ(StaysInsideTree(c.Path), c.Inside) << c.Path;
    }
}

TEST(TreePath, HostPathIsCutTestedAndMappedAsOneText) {
    struct Case {
        std::string Dos;
        bool Inside;
        std::string Host;
    };
    // Windows drops '.' levels itself and cannot hold control bytes.
#ifdef _WIN32
    constexpr bool Windows = true;
#else
    constexpr bool Windows = false;
#endif
    for (const Case& c : std::vector<Case>{
             {"SOUND\\FX\\A.VOC", true, "SOUND/FX/A.VOC"},
             {".\\A.TXT", true, Windows ? "A.TXT" : "./A.TXT"},
             {"\x81"
              "BER\\\xE1\xFE",
              true,
              "\xC3\xBC"
              "BER/\xC3\x9F\xE2\x96\xA0"},
             {"ctrl\x01\x7F", !Windows, "ctrl\x01\x7F"},
             // A zero byte ends the path: what hides behind it is never used...
             {"X\0\\..\\..\\Y"s, true, "X"},
             // ...and a '..' in front of it is seen as the whole level it is.
             {"..\0X"s, false, ""},
             {"A\\..\0\\B"s, false, ""},
             {"A/..\\X", false, ""},
         }) {
        std::string host = "untouched";
        EXPECT_EQ(HostPathInsideTree(c.Dos, host), c.Inside) << c.Dos;
        EXPECT_EQ(host, c.Inside ? c.Host : "untouched") << c.Dos;
    }
}

}  // namespace
}  // namespace kalderex
