/*
 * Packs bytes into groups of a flag byte and up to eight literals or ring copies, and unpacks them
 * again. The encoder keeps the ring and its search trees in one Coder: entering the string at the
 * coding position r also finds the longest match for the next token. Each coded byte then drops
 * the string at s, puts an input byte there while any remain, and advances both positions. The
 * decoder needs no trees, as it rebuilds the ring from its own output.
 */
#include "lzss_1989.h"

#include <array>
#include <cstddef>
#include <memory>

namespace kalderex::bench {
namespace {

constexpr int N = 4096;       // the ring
constexpr int F = 18;         // the longest copy
constexpr int Threshold = 2;  // a match this long or shorter is a literal
// One past the last ring position, so Left, Right and Parent have a slot for it and can be written
// at Nil without a test.
constexpr int Nil = N;        // no node

// The ring (with its first F - 1 bytes mirrored behind its end, so that a
// comparison never wraps) and the search trees: one binary tree of the
// strings at the ring's positions for every first byte, rooted at
// Right[N + 1 + byte].
struct Coder {
    std::array<unsigned char, N + F - 1> Ring{};
    std::array<int, N + 1> Left{};
    std::array<int, N + 257> Right{};
    std::array<int, N + 1> Parent{};
    int MatchPosition = 0;
    int MatchLength = 0;

    void InitTree() {
        for (int i = N + 1; i <= N + 256; ++i) Right[static_cast<std::size_t>(i)] = Nil;
        for (int i = 0; i < N; ++i) Parent[static_cast<std::size_t>(i)] = Nil;
    }

    // Enters the string at r into its tree, and sets MatchPosition and
    // MatchLength to the longest match with a string already there. A
    // string equal to r's over all F bytes leaves its place to r.
    void InsertNode(int r) {
        const auto at = [](int i) { return static_cast<std::size_t>(i); };
        // A root holds no string, so the first step is forced to its right child, and roots need
        // no Left slot.
        int cmp = 1;
        const unsigned char* key = &Ring[at(r)];
        int p = N + 1 + key[0];
        Right[at(r)] = Left[at(r)] = Nil;
        MatchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (Right[at(p)] != Nil) {
                    p = Right[at(p)];
                } else {
                    Right[at(p)] = r;
                    Parent[at(r)] = p;
                    return;
                }
            } else {
                if (Left[at(p)] != Nil) {
                    p = Left[at(p)];
                } else {
                    Left[at(p)] = r;
                    Parent[at(r)] = p;
                    return;
                }
            }
            // Strings in one tree share their first byte, so comparing starts at the second.
            int i = 1;
            for (; i < F; ++i) {
                cmp = key[i] - Ring[at(p + i)];
                if (cmp != 0) break;
            }
            if (i > MatchLength) {
                MatchPosition = p;
                MatchLength = i;
                if (MatchLength >= F) break;
            }
        }
        // All F bytes are equal, so r takes over p's parent and children without upsetting the
        // order.
        Parent[at(r)] = Parent[at(p)];
        Left[at(r)] = Left[at(p)];
        Right[at(r)] = Right[at(p)];
        Parent[at(Left[at(p)])] = r;
        Parent[at(Right[at(p)])] = r;
        if (Right[at(Parent[at(p)])] == p)
            Right[at(Parent[at(p)])] = r;
        else
            Left[at(Parent[at(p)])] = r;
        Parent[at(p)] = Nil;
    }

    // Takes the string at p out of its tree.
    void DeleteNode(int p) {
        const auto at = [](int i) { return static_cast<std::size_t>(i); };
        if (Parent[at(p)] == Nil) return;
        int q;
        if (Right[at(p)] == Nil) {
            q = Left[at(p)];
        } else if (Left[at(p)] == Nil) {
            q = Right[at(p)];
        } else {
            // With two children, the replacement is the largest string of the left subtree: it
            // sorts after the rest of that subtree and before the right one.
            q = Left[at(p)];
            if (Right[at(q)] != Nil) {
                do q = Right[at(q)];
                while (Right[at(q)] != Nil);
                // q's left child must fill q's place before q takes over p's left subtree.
                Right[at(Parent[at(q)])] = Left[at(q)];
                Parent[at(Left[at(q)])] = Parent[at(q)];
                Left[at(q)] = Left[at(p)];
                Parent[at(Left[at(p)])] = q;
            }
            Right[at(q)] = Right[at(p)];
            Parent[at(Right[at(p)])] = q;
        }
        Parent[at(q)] = Parent[at(p)];
        if (Right[at(Parent[at(p)])] == p)
            Right[at(Parent[at(p)])] = q;
        else
            Left[at(Parent[at(p)])] = q;
        Parent[at(p)] = Nil;
    }
};

}  // namespace

std::vector<unsigned char> Lzss1989Encode(std::span<const unsigned char> data) {
    std::vector<unsigned char> out;
    out.reserve(data.size() / 2 + 16);
    const auto coder = std::make_unique<Coder>();
    Coder& c = *coder;
    auto& ring = c.Ring;
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    std::size_t next = 0;  // the next input byte
    c.InitTree();
    std::array<unsigned char, 17> group{};
    int groupLength = 1;
    unsigned mask = 1;
    // The next input byte goes to s, F past r around the ring: (4078 + 18) & 4095 = 0.
    int s = 0;
    int r = N - F;
    for (int i = s; i < r; ++i) ring[at(i)] = ' ';
    int length = 0;
    for (; length < F && next < data.size(); ++length) ring[at(r + length)] = data[next++];
    if (length == 0) return out;
    // The strings of F positions before the first byte, each starting with
    // one or more spaces, then the first one.
    for (int i = 1; i <= F; ++i) c.InsertNode(r - i);
    // Entered last, because the loop reads the match that the latest InsertNode left behind.
    c.InsertNode(r);
    do {
        // Near the end of the input a comparison can run past the bytes still to be coded, so the
        // match is cut to them.
        if (c.MatchLength > length) c.MatchLength = length;
        if (c.MatchLength <= Threshold) {
            c.MatchLength = 1;
            group[0] = static_cast<unsigned char>(group[0] | mask);
            group[at(groupLength++)] = ring[at(r)];
        } else {
            group[at(groupLength++)] = static_cast<unsigned char>(c.MatchPosition & 0xFF);
            // A copy of 18 bytes from 4078 (0xFEE) is stored as 0xEE, then 0xF0 | 15 = 0xFF.
            group[at(groupLength++)] = static_cast<unsigned char>(
                ((c.MatchPosition >> 4) & 0xF0) | (c.MatchLength - (Threshold + 1)));
        }
        mask <<= 1;
        if ((mask & 0xFF) == 0) {
            out.insert(out.end(), group.begin(), group.begin() + groupLength);
            group[0] = 0;
            groupLength = 1;
            mask = 1;
        }
        // Saved because each InsertNode below overwrites MatchLength.
        const int lastMatchLength = c.MatchLength;
        int i = 0;
        for (; i < lastMatchLength && next < data.size(); ++i) {
            // Must precede the write to the ring, since the tree's order depends on the bytes.
            c.DeleteNode(s);
            const unsigned char byte = data[next++];
            ring[at(s)] = byte;
            if (s < F - 1) ring[at(s + N)] = byte;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            c.InsertNode(r);
        }
        // With the input used up, the rest of the token only shrinks the lookahead; at length 0 no
        // string is left to enter.
        while (i++ < lastMatchLength) {
            c.DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--length != 0) c.InsertNode(r);
        }
    } while (length > 0);
    if (groupLength > 1) out.insert(out.end(), group.begin(), group.begin() + groupLength);
    return out;
}

std::vector<unsigned char> Lzss1989Decode(std::span<const unsigned char> stream) {
    std::vector<unsigned char> out;
    std::array<unsigned char, N> ring{};
    ring.fill(' ');
    unsigned r = N - F;
    std::size_t at = 0;
    while (at < stream.size()) {
        const unsigned flags = stream[at++];
        for (int bit = 0; bit < 8 && at < stream.size(); ++bit) {
            if ((flags >> bit & 1) != 0) {
                const unsigned char byte = stream[at++];
                out.push_back(byte);
                ring[r] = byte;
                r = (r + 1) & (N - 1);
            } else {
                // A copy cut off after its first byte ends decoding with the output so far.
                if (at + 1 >= stream.size()) return out;
                const unsigned position = stream[at] | (stream[at + 1] & 0xF0u) << 4;
                const unsigned count = (stream[at + 1] & 0x0Fu) + Threshold + 1;
                at += 2;
                // Byte by byte, since a source may overlap its own output: position r - 1 with
                // count 5 repeats the last byte five times.
                for (unsigned k = 0; k < count; ++k) {
                    const unsigned char byte = ring[(position + k) & (N - 1)];
                    out.push_back(byte);
                    ring[r] = byte;
                    r = (r + 1) & (N - 1);
                }
            }
        }
    }
    return out;
}

}  // namespace kalderex::bench
