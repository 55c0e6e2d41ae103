#include "format/directory_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kalderex {
namespace {

// Operations as words: "+X" InsertBeforeCurrent X, "&X" Append X, "<"
// Rewind, ">" Advance, "x" DeleteCurrent, "+" alone inserts the empty name.
void Apply(DirectoryList& list, const std::string& operations) {
    std::istringstream words(operations);
    std::string word;
    while (words >> word) {
        Name name(std::string_view(word).substr(1));
        switch (word[0]) {
            case '+': InsertBeforeCurrent(list, name); break;
            case '&': Append(list, name); break;
            case '<': Rewind(list); break;
            case '>': Advance(list); break;
            case 'x': DeleteCurrent(list); break;
            default: FAIL() << "unknown operation " << word;
        }
    }
}

// The names from Head on, separated by "|", the cursor's node in brackets.
std::string Show(const DirectoryList& list) {
    std::string shown;
    for (const DirectoryNode* node = list.Head; node != nullptr; node = NextNode(node)) {
        if (node != list.Head) shown += '|';
        if (node == list.Current) shown += '[';
        shown.append(NodeName(node));
        if (node == list.Current) shown += ']';
    }
    return shown;
}

struct ListCase {
    const char* Operations;
    const char* Expected;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.Operations; }

class ListSequences : public testing::TestWithParam<ListCase> {};

TEST_P(ListSequences, LeaveTheListAsExpected) {
    DirectoryList list;
    Init(list);
    Apply(list, GetParam().Operations);
    EXPECT_EQ(Show(list), GetParam().Expected);
    EXPECT_EQ(IsEmpty(list), std::string(GetParam().Expected).empty());
    EXPECT_EQ(list.Current == nullptr, IsEmpty(list));
    const DirectoryNode* last = list.Head;
    while (last != nullptr && NextNode(last) != nullptr) last = NextNode(last);
    EXPECT_EQ(list.Last, last);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ListSequences,
    testing::Values(                               // the operations, then the list they leave
        ListCase{"&A", ""},                        // append on an empty list adds nothing
        ListCase{"+A", "[A]"},                     // the first node is Head and Current
        ListCase{"+A &B &C", "A|B|[C]"},           // how the directory phase fills it
        ListCase{"+A &B &C < > +X", "A|[X]|B|C"},  // insert before a middle node
        ListCase{"+A &B < +X", "[X]|A|B"},         // insert before Head
        ListCase{"+A &B < > > >", "A|[B]"},        // advance stays on the last node
        ListCase{"+A &B &C x", "[A]|B"},           // delete the last node
        ListCase{"+A &B &C < > x", "[A]|C"},       // delete a middle node
        ListCase{"+A &B < x", "[B]"},              // delete Head
        ListCase{"+A x", ""},                      // delete the only node
        ListCase{"< > x", ""},                     // nothing happens on an empty list
        ListCase{"+A x &B", ""},                   // emptied, Append does nothing again
        ListCase{"+ &A &A &", "|A|A|[]"},          // empty and repeated names
        ListCase{"+A &B &C x &D", "A|B|[D]"},      // append after the last node went
        ListCase{"+A &B < +X &Y", "X|A|B|[Y]"},    // append after an insert before Head
        ListCase{"+A x +B &C", "B|[C]"}));         // a list emptied and filled again

TEST(DirectoryList, CurrentNameCopiesTheCursorsName) {
    DirectoryList list;
    Init(list);
    Name destination("kept");
    CurrentName(list, destination);
    EXPECT_EQ(destination.View(), "kept");  // unchanged on an empty list
    Apply(list, "+A &B <");
    CurrentName(list, destination);
    EXPECT_EQ(destination.View(), "A");
    Advance(list);
    Advance(list);
    CurrentName(list, destination);
    EXPECT_EQ(destination.View(), "B");  // again the last name
    // The node holds its own copy.
    Name source("C");
    InsertBeforeCurrent(list, source);
    source.Append("changed");
    CurrentName(list, destination);
    EXPECT_EQ(destination.View(), "C");
}

// Names of every length, enough to fill several storage blocks, come back in
// the order they went in, whole, the longest ones at block edges included.
TEST(DirectoryList, KeepsManyNamesOfEveryLengthInOrder) {
    DirectoryList list;
    Init(list);
    std::vector<std::string> names;
    for (std::size_t i = 0; names.size() < 3 * NameBlockSize / 100; ++i) {
        std::size_t length = i % 7 == 0 ? Name::Capacity : (i * 37) % (Name::Capacity + 1);
        names.push_back(std::string(length, static_cast<char>('A' + i % 26)));
        if (IsEmpty(list)) {
            InsertBeforeCurrent(list, Name(names.back()));
        } else {
            Append(list, Name(names.back()));
        }
    }
    Rewind(list);
    for (const std::string& expected : names) {
        Name name("not this");
        CurrentName(list, name);
        ASSERT_EQ(name.View(), expected);
        Advance(list);
    }
}

}  // namespace
}  // namespace kalderex
