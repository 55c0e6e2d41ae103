/*
 * Decides whether a path below a folder falls under a list of wildcard patterns. The constructor
 * trims each pattern, sorts it as a whole-path or a name-only one, and keeps it both as key text
 * and as decoded characters. Matches tries the parent directories of a path and then the path
 * itself, each through MatchesItself, which compares literal patterns as strings and hands the
 * others to Match. Patterns and paths both pass through host::NameKey, so they meet under the same
 * rules for equal names.
 */
#include "pack/exclude.h"

#include <cstddef>

#include "host/folder.h"
#include "text/utf8.h"

namespace kalderex::pack {
namespace {

// A byte that is not UTF-8 stands for itself, apart from every character.
constexpr char32_t NotUtf8 = 0x110000;

// Decoding comes first so that '?' or a set takes one whole character, not one byte of it. A byte
// that does not decode becomes 0x110000 plus its value, above the last Unicode code point: 0xFF
// gives 0x1100FF, which equals only the same stray byte.
void AppendCharacters(std::string_view text, std::u32string& characters) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8(text, i, c);
        if (length == 0) {
            characters += NotUtf8 + static_cast<unsigned char>(text[i]);
            ++i;
        } else {
            characters += c;
            i += length;
        }
    }
}

std::u32string Characters(std::string_view text) {
    std::u32string characters;
    AppendCharacters(text, characters);
    return characters;
}

// Whether the pattern holds a wildcard, or a backslash that quotes.
bool HasWildcard(std::string_view pattern, bool backslashQuotes) {
    for (char c : pattern) {
        // A quoting backslash counts too: the pattern \* has to go through Match to mean a plain
        // star, since a string comparison would look for the backslash itself.
        if (c == '*' || c == '?' || c == '[' || (backslashQuotes && c == '\\')) return true;
    }
    return false;
}

#ifdef _WIN32
// A backslash separates path levels on Windows, so it cannot quote there.
constexpr bool BackslashQuotes = false;
#else
constexpr bool BackslashQuotes = true;
#endif

// The set at pattern[at] ('[' there): whether c is in it, and the position
// behind its ']'. A '[' without its ']' is no set: false, and end stays.
bool InSet(std::u32string_view pattern, std::size_t at, char32_t c, bool& in, std::size_t& end) {
    std::size_t i = at + 1;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    // A ']' in first place, also right after the negation, is a member and does not close the set:
    // []a] holds ']' and 'a'.
    bool first = true;
    for (; i < pattern.size(); first = false) {
        char32_t low = pattern[i];
        if (low == U']' && !first) {
            in = found != negated;
            end = i + 1;
            return true;
        }
        if (BackslashQuotes && low == U'\\' && i + 1 < pattern.size()) low = pattern[++i];
        ++i;
        char32_t high = low;
        // A '-' right before ']' is no range, so [a-] holds 'a' and '-'. A range whose ends are
        // reversed holds nothing.
        if (i + 1 < pattern.size() && pattern[i] == U'-' && pattern[i + 1] != U']') {
            high = pattern[i + 1];
            if (BackslashQuotes && high == U'\\' && i + 2 < pattern.size()) {
                high = pattern[i + 2];
                ++i;
            }
            i += 2;
        }
        // The scan goes on after a hit, because the caller needs the position behind the ']' and a
        // set without one does not count.
        if (low <= c && c <= high) found = true;
    }
    return false;
}

// The wildcard match with one backtracking point, the last '*' met: every
// other element matches one character, so the last star is the only one
// that needs to take more.
bool Match(std::u32string_view pattern, std::u32string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::u32string::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char32_t element = pattern[p];
            if (element == U'*') {
                // The star first takes nothing; starT remembers where its text began. Nothing here
                // treats '/' apart, so in a path pattern a star also runs across directory levels.
                starP = ++p;
                starT = t;
                continue;
            }
            if (element == U'?') {
                ++p;
                ++t;
                continue;
            }
            if (element == U'[') {
                bool in = false;
                std::size_t end = 0;
                if (InSet(pattern, p, text[t], in, end)) {
                    if (in) {
                        p = end;
                        ++t;
                        continue;
                    }
                } else if (text[t] == U'[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                char32_t literal = element;
                std::size_t next = p + 1;
                if (BackslashQuotes && element == U'\\' && p + 1 < pattern.size()) {
                    literal = pattern[p + 1];
                    next = p + 2;
                }
                if (literal == text[t]) {
                    p = next;
                    ++t;
                    continue;
                }
            }
        }
        // On a mismatch the last star takes one more character and matching restarts behind it.
        // With *ab against aab, 'b' fails at the second 'a', starT goes from 0 to 1, and the rest
        // then matches "ab".
        if (starP == std::u32string::npos) return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // With the text used up, only trailing stars may remain, since they can match nothing.
    return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view text) {
    return Match(Characters(pattern), Characters(text));
}

PathPatterns::PathPatterns(const std::vector<std::string>& patterns) {
    for (const std::string& given : patterns) {
        std::string text = host::SlashSeparators(given);
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        // Settled after the trailing slashes go but before the leading ones do: build/ is matched
        // by name at any depth, while /build and ./build are matched against the whole path and so
        // only at the top.
        bool path = text.find('/') != std::string::npos;
        for (;;) {
            if (text.starts_with("./")) {
                text.erase(0, 2);
            } else if (text.size() > 1 && text.front() == '/') {
                text.erase(0, 1);
            } else {
                break;
            }
        }
        if (text.empty() || text == "/") continue;
        Pattern pattern;
        pattern.Text = host::NameKey(text);
        pattern.Characters = Characters(pattern.Text);
        pattern.Literal = !HasWildcard(pattern.Text, BackslashQuotes);
        pattern.Path = path;
        patterns_.push_back(std::move(pattern));
    }
}

bool PathPatterns::MatchesItself(const std::string& relative) const {
    if (patterns_.empty()) return false;
    const std::string key = host::NameKey(relative);
    // Without a '/', rfind gives npos, and adding 1 wraps to 0, so the whole key is the name.
    const std::string_view name = std::string_view(key).substr(key.rfind('/') + 1);
    // The characters of the name and of the path, once each, when a
    // wildcard needs them: the path's in text_, the name's at its end.
    bool decoded = false;
    std::size_t nameAt = 0;
    for (const Pattern& pattern : patterns_) {
        const std::string_view against = pattern.Path ? std::string_view(key) : name;
        if (pattern.Literal) {
            if (against == pattern.Text) return true;
            continue;
        }
        // text_ is rewritten here although the method is const, so calls on one object must not
        // overlap.
        if (!decoded) {
            text_.clear();
            // The split falls just behind a '/', so no character is cut in two. nameAt counts
            // characters, not bytes: for the key é/a.c the name starts at byte 3 but at character
            // 2.
            AppendCharacters(key.substr(0, key.size() - name.size()), text_);
            nameAt = text_.size();
            AppendCharacters(name, text_);
            decoded = true;
        }
        const std::u32string_view characters =
            pattern.Path ? std::u32string_view(text_) : std::u32string_view(text_).substr(nameAt);
        if (Match(pattern.Characters, characters)) return true;
    }
    return false;
}

// A pattern that matches a directory covers everything below it: for a/b/c.o the tests run on a,
// a/b and then a/b/c.o.
bool PathPatterns::Matches(const std::string& relative) const {
    if (patterns_.empty()) return false;
    for (std::size_t end = relative.find('/'); end != std::string::npos;
         end = relative.find('/', end + 1)) {
        if (MatchesItself(relative.substr(0, end))) return true;
    }
    return MatchesItself(relative);
}

// None of these holds a '/', so each is matched against the name alone, at any depth.
std::vector<std::string> DefaultExcludePatterns() {
    return {".git", ".svn",   ".hg",       ".bzr",        "CVS",
            "*~",   ".*.swp", "Thumbs.db", "desktop.ini", ".DS_Store"};
}

}  // namespace kalderex::pack
