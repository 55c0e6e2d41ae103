#include "text/compose.h"

namespace kalderex::text {
namespace {

struct Composite {
    char32_t Base;
    char32_t Mark;
    char32_t Composed;
};

// The canonical decompositions of the glyphs of the bytes 0x80 to 0xFF (the
// Unicode character database's): these letters and no others.
// clang-format off
constexpr Composite Composites[] = {
    {U'C', 0x0327, 0x00C7}, {U'u', 0x0308, 0x00FC}, {U'e', 0x0301, 0x00E9},
    {U'a', 0x0302, 0x00E2}, {U'a', 0x0308, 0x00E4}, {U'a', 0x0300, 0x00E0},
    {U'a', 0x030A, 0x00E5}, {U'c', 0x0327, 0x00E7}, {U'e', 0x0302, 0x00EA},
    {U'e', 0x0308, 0x00EB}, {U'e', 0x0300, 0x00E8}, {U'i', 0x0308, 0x00EF},
    {U'i', 0x0302, 0x00EE}, {U'i', 0x0300, 0x00EC}, {U'A', 0x0308, 0x00C4},
    {U'A', 0x030A, 0x00C5}, {U'E', 0x0301, 0x00C9}, {U'o', 0x0302, 0x00F4},
    {U'o', 0x0308, 0x00F6}, {U'o', 0x0300, 0x00F2}, {U'u', 0x0302, 0x00FB},
    {U'u', 0x0300, 0x00F9}, {U'y', 0x0308, 0x00FF}, {U'O', 0x0308, 0x00D6},
    {U'U', 0x0308, 0x00DC}, {U'a', 0x0301, 0x00E1}, {U'i', 0x0301, 0x00ED},
    {U'o', 0x0301, 0x00F3}, {U'u', 0x0301, 0x00FA}, {U'n', 0x0303, 0x00F1},
    {U'N', 0x0303, 0x00D1},
};
// clang-format on

// The canonical singletons whose NFC form is one of those characters.
constexpr struct {
    char32_t From;
    char32_t To;
} Singletons[] = {
    {0x0340, 0x0300},  // COMBINING GRAVE TONE MARK
    {0x0341, 0x0301},  // COMBINING ACUTE TONE MARK
    {0x037E, U';'},    // GREEK QUESTION MARK
    {0x0387, 0x00B7},  // GREEK ANO TELEIA
    {0x1FEF, U'`'},    // GREEK VARIA
    {0x2126, 0x03A9},  // OHM SIGN
    {0x212A, U'K'},    // KELVIN SIGN
    {0x212B, 0x00C5},  // ANGSTROM SIGN
};

}  // namespace

char32_t ComposedSingleton(char32_t c) {
    for (const auto& singleton : Singletons) {
        if (singleton.From == c) return singleton.To;
    }
    return c;
}

char32_t ComposedPair(char32_t base, char32_t mark) {
    for (const Composite& composite : Composites) {
        if (composite.Base == base && composite.Mark == mark) return composite.Composed;
    }
    return 0;
}

}  // namespace kalderex::text
