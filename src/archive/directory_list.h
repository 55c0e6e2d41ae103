// The list of directory names that carries the name table's order from the
// directory phase to the extraction pass: a singly linked list with a
// cursor. Several operations do nothing on an empty list, and Append is one
// of them: the first name must come in through InsertBeforeCurrent.
#pragma once

#include "archive/name.h"
#include "report/channels.h"

namespace kalderex {

struct DirectoryNode {
    Name Value;  // a copy of the name the node was made with
    DirectoryNode* Next = nullptr;
};

// The list owns its nodes. Empty exactly when Head is none; then Current and
// Last are none too, otherwise Current is one of the nodes.
struct DirectoryList {
    Channels* AbortTo = nullptr;  // where a failed allocation ends the run
    DirectoryNode* Head = nullptr;
    DirectoryNode* Current = nullptr;
    // The last node, so that Append does not walk the whole list: the
    // directory phase appends every name, and walking for each would make
    // an archive of many short names take time in the square of their count.
    DirectoryNode* Last = nullptr;

    DirectoryList() = default;
    DirectoryList(const DirectoryList&) = delete;
    DirectoryList& operator=(const DirectoryList&) = delete;
    ~DirectoryList();
};

// Starts an empty list; used once, on a list without nodes.
void Init(DirectoryList& list);
bool IsEmpty(const DirectoryList& list);
// A new node before Current becomes Current (and Head when Current was Head,
// which includes the empty list).
void InsertBeforeCurrent(DirectoryList& list, const Name& name);
// On a non-empty list a new last node becomes Current; an empty list stays empty.
void Append(DirectoryList& list, const Name& name);
void Rewind(DirectoryList& list);
// Moves to the next node; the last node keeps the cursor.
void Advance(DirectoryList& list);
// Copies Current's name; on an empty list the destination keeps what it held.
void CurrentName(const DirectoryList& list, Name& destination);
// Unlinks and releases Current's node; Current then goes back to Head.
void DeleteCurrent(DirectoryList& list);

}  // namespace kalderex
