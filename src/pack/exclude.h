// Which paths of the folder are left out: the patterns of --exclude (as
// tar's --exclude takes them), and the version-control, editor and system
// files that are left out by default.
//
// A pattern holds '*' (any characters, '/' included), '?' (one character)
// and '[...]' (one of a set: ranges such as 'a-z', '!' or '^' first for
// "none of"), as fnmatch reads them; on POSIX a backslash takes the next
// character as it is. A pattern without '/' matches a name at any level,
// one with '/' the path from the folder (a leading '/' or './' and a
// trailing '/' aside); a folder that matches takes everything below it.
// Case counts on POSIX, not on Windows, where a backslash separates levels
// as '/' does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalderex::pack {

// Whether the text matches the pattern, character by character (UTF-8; a
// byte that is not UTF-8 only matches itself).
bool MatchesPattern(std::string_view pattern, std::string_view text);

class PathPatterns {
public:
    PathPatterns() = default;
    explicit PathPatterns(const std::vector<std::string>& patterns);

    // Whether the path below the folder (levels joined by '/'), or a folder
    // above it, matches one of the patterns.
    bool Matches(const std::string& relative) const;
    // Whether the item itself matches (its folders above it aside): the test
    // a walk makes at each item, since it never goes below a folder that
    // matches.
    bool MatchesItself(const std::string& relative) const;
    bool Empty() const { return patterns_.empty(); }

private:
    struct Pattern {
        std::string Text;           // in the host's form for comparing (host::NameKey)
        std::u32string Characters;  // of Text, as the match takes them
        bool Literal = false;       // no wildcard: the text itself
        bool Path = false;          // it holds a '/': it matches the path from the folder
    };
    std::vector<Pattern> patterns_;
    // The text matched, as characters: kept from call to call, so that the
    // walk of a folder of many files allocates it once.
    mutable std::u32string text_;
};

// The patterns left out by default (--no-default-excludes packs them):
// version-control folders, editor leftovers and system files.
std::vector<std::string> DefaultExcludePatterns();

}  // namespace kalderex::pack
