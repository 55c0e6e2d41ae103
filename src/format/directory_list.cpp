/*
 * Keeps a singly linked list of names whose nodes are packed back to back in large blocks instead
 * of being allocated one by one. Both inserting functions get their node from MakeNode, which
 * fills in the name and the outgoing link; the caller then hooks the node in and moves Current.
 * Blocks form a chain of their own, newest first, which the destructor walks to free all nodes at
 * once. Because name lengths vary, nodes start at arbitrary addresses, so links are read and
 * written with memcpy, never through a typed pointer.
 */
#include "format/directory_list.h"

#include <cstring>
#include <new>

#include "format/error_codes.h"

namespace kalderex {
namespace {

constexpr std::size_t LinkSize = sizeof(DirectoryNode*);
// A block starts with the link to the block before it.
constexpr std::size_t BlockHeader = sizeof(unsigned char*);
constexpr std::size_t LargestNode = LinkSize + 1 + Name::Capacity;
// A fresh block can thus take the largest node, so MakeNode tries one allocation and need not
// check the size again.
static_assert(BlockHeader + LargestNode <= NameBlockSize);

unsigned char* Bytes(DirectoryNode* node) { return reinterpret_cast<unsigned char*>(node); }
const unsigned char* Bytes(const DirectoryNode* node) {
    return reinterpret_cast<const unsigned char*>(node);
}

void SetNext(DirectoryNode* node, DirectoryNode* next) {
    std::memcpy(Bytes(node), &next, LinkSize);
}

// A new node holding a copy of the name, its link set to next; none when a
// block cannot be had.
DirectoryNode* MakeNode(DirectoryList& list, const Name& name, DirectoryNode* next) {
    std::size_t size = LinkSize + 1 + name.Length;
    // With 8-byte pointers, a 200-byte name needs 209 bytes; if BlockUsed is 262000, only 144 of
    // 262144 remain, so a new block is started and those 144 stay unused.
    if (list.Block == nullptr || NameBlockSize - list.BlockUsed < size) {
        auto* block = new (std::nothrow) unsigned char[NameBlockSize];
        if (block == nullptr) return nullptr;
        std::memcpy(block, &list.Block, BlockHeader);
        list.Block = block;
        list.BlockUsed = BlockHeader;
    }
    unsigned char* at = list.Block + list.BlockUsed;
    list.BlockUsed += size;
    auto* node = reinterpret_cast<DirectoryNode*>(at);
    SetNext(node, next);
    at[LinkSize] = static_cast<unsigned char>(name.Length);
    std::memcpy(at + LinkSize + 1, name.Bytes.data(), name.Length);
    return node;
}

// The node whose next is the given one; the given node is not Head.
DirectoryNode* Predecessor(const DirectoryList& list, const DirectoryNode* node) {
    DirectoryNode* walk = list.Head;
    while (NextNode(walk) != node) walk = NextNode(walk);
    return walk;
}

}  // namespace

DirectoryNode* NextNode(const DirectoryNode* node) {
    DirectoryNode* next = nullptr;
    std::memcpy(&next, Bytes(node), LinkSize);
    return next;
}

std::string_view NodeName(const DirectoryNode* node) {
    const unsigned char* at = Bytes(node);
    // The view points into the block, so it must not outlive the list.
    return {reinterpret_cast<const char*>(at + LinkSize + 1), at[LinkSize]};
}

DirectoryList::~DirectoryList() {
    while (Block != nullptr) {
        unsigned char* previous = nullptr;
        std::memcpy(&previous, Block, BlockHeader);
        delete[] Block;
        Block = previous;
    }
}

void Init(DirectoryList& list) {
    // Block and BlockUsed are left alone, so storage already held is still freed by the
    // destructor.
    list.Head = nullptr;
    list.Current = nullptr;
    list.Last = nullptr;
}

bool IsEmpty(const DirectoryList& list) { return list.Head == nullptr; }

Status InsertBeforeCurrent(DirectoryList& list, const Name& name) {
    // Nothing in the list changes until the node exists, so a failed allocation leaves the links
    // and cursor as they were.
    DirectoryNode* node = MakeNode(list, name, list.Current);
    RETURN_ERROR_IF(node == nullptr, NoNodeMemory, "InsertBeforeCurrent", 0);
    if (list.Current == nullptr) list.Last = node;  // the list was empty
    if (list.Head == list.Current) {
        list.Head = node;
    } else {
        SetNext(Predecessor(list, list.Current), node);
    }
    list.Current = node;
    return {};
}

Status Append(DirectoryList& list, const Name& name) {
    if (IsEmpty(list)) return {};
    DirectoryNode* node = MakeNode(list, name, nullptr);
    RETURN_ERROR_IF(node == nullptr, NoNodeMemory, "Append", 0);
    SetNext(list.Last, node);
    list.Last = node;
    list.Current = node;
    return {};
}

void Rewind(DirectoryList& list) { list.Current = list.Head; }

void Advance(DirectoryList& list) {
    if (list.Current == nullptr) return;
    if (DirectoryNode* next = NextNode(list.Current)) list.Current = next;
}

void CurrentName(const DirectoryList& list, Name& destination) {
    if (list.Current == nullptr) return;
    destination = Name();
    destination.Append(NodeName(list.Current));
}

void DeleteCurrent(DirectoryList& list) {
    if (IsEmpty(list)) return;
    DirectoryNode* node = list.Current;
    DirectoryNode* previous = node == list.Head ? nullptr : Predecessor(list, node);
    if (previous == nullptr) {
        list.Head = NextNode(node);
    } else {
        SetNext(previous, NextNode(node));
    }
    // When the only node goes, previous is null and so is its link, so Head, Last and Current all
    // end up null together.
    if (node == list.Last) list.Last = previous;
    list.Current = list.Head;
}

}  // namespace kalderex
