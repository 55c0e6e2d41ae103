// The list of directory names that carries the name table's order from the
// directory phase to the extraction pass: a singly linked list with a
// cursor. Several operations do nothing on an empty list, and Append is one
// of them: the first name must come in through InsertBeforeCurrent.
#pragma once

#include <cstddef>
#include <string_view>

#include "format/name.h"
#include "format/status.h"

namespace kalderex {

// A node is a run of bytes in one of the list's storage blocks: the link to
// the next node (a pointer, unaligned), the name's length byte, then the
// name's bytes. An empty name takes 9 bytes, one of 255 bytes 264, instead
// of a fixed record as large as the longest name.
struct DirectoryNode;

// The list's storage: blocks of NameBlockSize bytes, nodes laid out back to
// back in the newest. A node unlinked by DeleteCurrent keeps its bytes until
// the list goes (the run deletes one node).
inline constexpr std::size_t NameBlockSize = 256 * 1024;

// The list owns its nodes. Empty exactly when Head is none; then Current and
// Last are none too, otherwise Current is one of the nodes.
struct DirectoryList {
    DirectoryNode* Head = nullptr;
    DirectoryNode* Current = nullptr;
    // The last node, so that Append does not walk the whole list: the
    // directory phase appends every name, and walking for each would make
    // an archive of many short names take time in the square of their count.
    DirectoryNode* Last = nullptr;
    // The newest block (its first bytes link to the one before) and the
    // bytes of it in use.
    unsigned char* Block = nullptr;
    std::size_t BlockUsed = 0;

    DirectoryList() = default;
    DirectoryList(const DirectoryList&) = delete;
    DirectoryList& operator=(const DirectoryList&) = delete;
    ~DirectoryList();
};

// The node after the given one, none after the last; and a node's name.
DirectoryNode* NextNode(const DirectoryNode* node);
std::string_view NodeName(const DirectoryNode* node);

// Starts an empty list; used once, on a list without nodes.
void Init(DirectoryList& list);
bool IsEmpty(const DirectoryList& list);
// A new node before Current becomes Current (and Head when Current was Head,
// which includes the empty list). A storage block that cannot be had fails
// with NoNodeMemory (203) as InsertBeforeCurrent, and adds nothing.
Status InsertBeforeCurrent(DirectoryList& list, const Name& name);
// On a non-empty list a new last node becomes Current; an empty list stays
// empty. Fails as InsertBeforeCurrent does, as Append.
Status Append(DirectoryList& list, const Name& name);
void Rewind(DirectoryList& list);
// Moves to the next node; the last node keeps the cursor.
void Advance(DirectoryList& list);
// Copies Current's name; on an empty list the destination keeps what it held.
void CurrentName(const DirectoryList& list, Name& destination);
// Unlinks Current's node; Current then goes back to Head (none when the list
// is left empty). The node's bytes stay in its block until the list goes.
void DeleteCurrent(DirectoryList& list);

}  // namespace kalderex
