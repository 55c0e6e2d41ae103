// A Name: a byte string of at most 255 bytes, the form of every name in the
// archive and of every path the tool builds from them. Text that would grow
// a Name past 255 bytes is cut there.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kalderex {

struct Name {
    static constexpr std::size_t Capacity = 255;

    std::array<char, Capacity> Bytes{};
    std::size_t Length = 0;

    Name() = default;
    explicit Name(std::string_view text) { Append(text); }

    std::string_view View() const { return {Bytes.data(), Length}; }
    operator std::string_view() const { return View(); }
    bool operator==(const Name& other) const { return View() == other.View(); }

    // Appends as much of the text as fits.
    void Append(std::string_view text) {
        std::size_t take = text.size() < Capacity - Length ? text.size() : Capacity - Length;
        text.copy(Bytes.data() + Length, take);
        Length += take;
    }
    void Append(char byte) { Append(std::string_view(&byte, 1)); }
};

}  // namespace kalderex
