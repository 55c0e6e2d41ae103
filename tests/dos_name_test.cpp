// Host names back to DOS text: the exact inverse of the host name mapping,
// over every byte the mapping keeps or turns into a glyph, with decomposed
// letters composed first, and the position of the first character that has
// no DOS byte.
#include "text/dos_name.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host_path.h"

namespace kalderex::text {
namespace {

// Every byte 0x20 to 0x7E and 0x80 to 0xFF but the backslash, which the
// host mapping turns into its separator.
std::string EveryMappedByte() {
    std::string bytes;
    for (unsigned b = 0x20; b < 0x100; ++b) {
        if (b != 0x7F && b != '\\') bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(DosFromHostName, InvertsTheHostMappingOfEveryByte) {
    for (char c : EveryMappedByte()) {
        const std::string dos(1, c);
        std::string host;
        ASSERT_TRUE(host::HostPathFromDos(dos, host));
        std::string back;
        std::size_t badAt = 99;
        EXPECT_TRUE(DosFromHostName(host, back, badAt)) << std::hex << (c & 0xFF);
        EXPECT_EQ(back, dos) << std::hex << (c & 0xFF);
    }
    std::string host;
    ASSERT_TRUE(host::HostPathFromDos(EveryMappedByte(), host));
    std::string back;
    std::size_t badAt = 0;
    EXPECT_TRUE(DosFromHostName(host, back, badAt));
    EXPECT_EQ(back, EveryMappedByte());
}

TEST(DosFromHostName, ComposesDecomposedLetters) {
    struct Case {
        std::string Host;
        std::string Dos;
    };
    const Case cases[] = {
        {"u\xCC\x88", "\x81"},                      // u, U+0308: 'ü'
        {"Mu\xCC\x88nchen.TXT", "M\x81nchen.TXT"},  // inside a name
        {"A\xCC\x8A", "\x8F"},                      // A, U+030A: 'Å'
        {"\xE2\x84\xAB", "\x8F"},                   // U+212B ANGSTROM SIGN: 'Å'
        {"\xE2\x84\xA6", "\xEA"},                   // U+2126 OHM SIGN: 'Ω'
        {"e\xCD\x81", "\x82"},                      // e, U+0341 ACUTE TONE MARK: 'é'
        {"N\xCC\x83n\xCC\x83", "\xA5\xA4"},         // 'Ñ' and 'ñ'
        {"C\xCC\xA7\xC3\xA7", "\x80\x87"},          // decomposed and precomposed
        {"a/b\\c", "a/b\\c"},                       // separators are the caller's
    };
    for (const Case& c : cases) {
        std::string dos;
        std::size_t badAt = 0;
        EXPECT_TRUE(DosFromHostName(c.Host, dos, badAt)) << c.Host;
        EXPECT_EQ(dos, c.Dos) << c.Host;
    }
}

TEST(DosFromHostName, NamesThePositionOfTheFirstCharacterWithoutAByte) {
    struct Case {
        std::string Host;
        std::size_t BadAt;
        std::string Before;  // the bytes mapped before it
    };
    const Case cases[] = {
        {"AB\x01", 2, "AB"},               // a control byte
        {"\x7F", 0, ""},                   // DEL stays raw in the tool
        {"A\xE2\x98\xBA", 1, "A"},         // U+263A, the screen glyph of 0x01
        {"\xE2\x8C\x82", 0, ""},           // U+2302, the screen glyph of 0x7F
        {"x\xE2\x82\xAC", 1, "x"},         // U+20AC: no byte shows it
        {"ok\xFF", 2, "ok"},               // not UTF-8
        {"\xC3", 0, ""},                   // a sequence cut short
        {"\xC0\xA0", 0, ""},               // an overlong form
        {"\xED\xA0\x80", 0, ""},           // a surrogate
        {"A\xCC\x81", 1, "A"},             // A, U+0301 is 'Á', which code page 437 lacks
        {"u\xCC\x88\xCC\x81", 3, "\x81"},  // a second mark does not compose
        {"\xCC\x88u", 0, ""},              // a mark before its letter
    };
    for (const Case& c : cases) {
        std::string dos;
        std::size_t badAt = 99;
        EXPECT_FALSE(DosFromHostName(c.Host, dos, badAt)) << c.Host;
        EXPECT_EQ(badAt, c.BadAt) << c.Host;
        EXPECT_EQ(dos, c.Before) << c.Host;
    }
}

}  // namespace
}  // namespace kalderex::text
