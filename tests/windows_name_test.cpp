// The Windows names of DOS paths, as a table: the mapping (levels between
// slashes, '.' and empty levels gone, code page 437 as UTF-8) and every
// refusal. Pure text, so it runs in every build; the Windows build uses it
// for every output and directory.
#include "text/windows_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf16.h"

namespace kalderex::text {
namespace {

TEST(WindowsName, MapsOrRefusesEachPath) {
    struct Case {
        std::string Dos;
        bool Held;
        std::string Name;
    };
    for (const Case& c : std::vector<Case>{
             {"SOUND\\FX\\A.VOC", true, "SOUND/FX/A.VOC"},
             {"A/B\\C", true, "A/B/C"},
             {".\\A\\.\\B", true, "A/B"},
             {"A\\\\B\\", true, "A/B/"},
             {"A\\B\\.", true, "A/B/"},
             {".", true, ""},
             {"\x81"
              "BER\\\xE1\xFE",
              true,
              "\xC3\xBC"
              "BER/\xC3\x9F\xE2\x96\xA0"},
             {"CONSOLE\\COM0\\LPT10\\NULL", true, "CONSOLE/COM0/LPT10/NULL"},
             {" LEAD\\.DOT\\A..B", true, " LEAD/.DOT/A..B"},
             {"\xFF", true, "\xC2\xA0"},  // a no-break space is no blank to Windows
             // Device names with or without extension, in any case.
             {"CON", false, ""},
             {"A\\prn.txt", false, ""},
             {"Aux.Tar.Gz\\B", false, ""},
             {"nul", false, ""},
             {"COM1", false, ""},
             {"lpt9.x", false, ""},
             // A level ending in a dot or a space.
             {"A.", false, ""},
             {"A \\B", false, ""},
             {"A\\...", false, ""},
             // Forbidden characters and bytes below 0x20.
             {"A<B", false, ""},
             {"A>B", false, ""},
             {"A\"B", false, ""},
             {"A|B", false, ""},
             {"A?B", false, ""},
             {"A*B", false, ""},
             {"A\x01", false, ""},
             {"A\\\x1F\\B", false, ""},
             {"A\tB", false, ""},
         }) {
        std::string name = "untouched";
        EXPECT_EQ(WindowsNameFromDos(c.Dos, name), c.Held) << c.Dos;
        EXPECT_EQ(name, c.Held ? c.Name : "untouched") << c.Dos;
    }
}

// The wide command line and file names survive the trip through the tool's
// UTF-8 unchanged, an unpaired surrogate included.
TEST(WindowsName, WideTextRoundTrips) {
    for (const std::u16string& wide : std::vector<std::u16string>{
             u"", u"A.ARC", u"Spiele\\\u00E4.arc", u"\u25A0\u263A", u"\U0001F600",
             std::u16string(1, char16_t{0xD800}), std::u16string{u'a', char16_t{0xDC00}, u'b'}}) {
        EXPECT_EQ(WideFromUtf8(Utf8FromWide(wide)), wide);
    }
    EXPECT_EQ(Utf8FromWide(u"\u00E4\U0001F600"), "\xC3\xA4\xF0\x9F\x98\x80");
    // Bytes that start no sequence become U+FFFD, one each.
    EXPECT_EQ(WideFromUtf8("a\xFF\xC3"), u"a\uFFFD\uFFFD");
}

}  // namespace
}  // namespace kalderex::text
