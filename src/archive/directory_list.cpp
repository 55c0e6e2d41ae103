/*
 * Maintains one chain of owned nodes through three pointers: its start, its cursor and its end.
 * Each change must leave them agreeing, because Append links through Last unchecked and
 * Predecessor walks from Head until it meets its node. New nodes are allocated before a pointer
 * moves, so a failed allocation leaves the chain whole.
 */
#include "archive/directory_list.h"

#include <new>

#include "host/error_codes.h"
#include "report/abort.h"

namespace kalderex {
namespace {

DirectoryNode* MakeNode(DirectoryList& list, const Name& name, DirectoryNode* next,
                        const char* operation) {
    auto* node = new (std::nothrow) DirectoryNode{name, next};
    if (node == nullptr) AbortRun(*list.AbortTo, NoNodeMemory, operation);
    return node;
}

// The node whose Next is the given one; the given node is not Head.
DirectoryNode* Predecessor(const DirectoryList& list, const DirectoryNode* node) {
    // The node must be in this list: the walk has no check for the end.
    DirectoryNode* walk = list.Head;
    while (walk->Next != node) walk = walk->Next;
    return walk;
}

}  // namespace

DirectoryList::~DirectoryList() {
    while (Head != nullptr) {
        DirectoryNode* next = Head->Next;
        delete Head;
        Head = next;
    }
}

// Forgets nodes without deleting them, so a list that still held some would leak them; AbortTo
// keeps its value.
void Init(DirectoryList& list) {
    list.Head = nullptr;
    list.Current = nullptr;
    list.Last = nullptr;
}

bool IsEmpty(const DirectoryList& list) { return list.Head == nullptr; }

void InsertBeforeCurrent(DirectoryList& list, const Name& name) {
    DirectoryNode* node = MakeNode(list, name, list.Current, "InsertBeforeCurrent");
    if (list.Current == nullptr) list.Last = node;  // the list was empty
    if (list.Head == list.Current) {
        list.Head = node;
    } else {
        // With A, C and the cursor on C, inserting B relinks A to it: A, B, C, cursor on B, Last
        // still C.
        Predecessor(list, list.Current)->Next = node;
    }
    list.Current = node;
}

void Append(DirectoryList& list, const Name& name) {
    if (IsEmpty(list)) return;
    DirectoryNode* node = MakeNode(list, name, nullptr, "Append");
    list.Last->Next = node;
    list.Last = node;
    list.Current = node;
}

void Rewind(DirectoryList& list) { list.Current = list.Head; }

void Advance(DirectoryList& list) {
    if (list.Current != nullptr && list.Current->Next != nullptr) list.Current = list.Current->Next;
}

void CurrentName(const DirectoryList& list, Name& destination) {
    if (list.Current != nullptr) destination = list.Current->Value;
}

void DeleteCurrent(DirectoryList& list) {
    if (IsEmpty(list)) return;
    DirectoryNode* node = list.Current;
    DirectoryNode* previous = node == list.Head ? nullptr : Predecessor(list, node);
    if (previous == nullptr) {
        list.Head = node->Next;
    } else {
        previous->Next = node->Next;
    }
    // Removing the only node has no predecessor, so Head, Last and Current all become null, the
    // empty state.
    if (node == list.Last) list.Last = previous;
    list.Current = list.Head;
    delete node;
}

}  // namespace kalderex
