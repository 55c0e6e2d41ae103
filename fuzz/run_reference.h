// What a run must make of an archive, worked out from its bytes alone for
// the run fuzz target: the tables walked as the pass walks them (the header,
// the directory-name table, each block with its entries, as far as the
// archive holds them), every entry's output path and the place below the
// working directory it names, and what its file holds once the entry is
// done: its stored bytes, or its chunk stream decoded by the test support's
// step-by-step decoder (ReferenceDecode). An entry whose data runs past the
// archive's end gets what the file holds when the run ends there instead:
// the whole 20480-byte blocks of stored data before the short one, every
// byte decoded before the short read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/tree_path.h"
#include "support/chunk_coder.h"

namespace kalderex::fuzz {

inline constexpr std::int32_t StoredId = 32;
inline constexpr std::int32_t CompressedId = 64;
inline constexpr std::size_t CopyBlock = 20480;
inline constexpr std::size_t LongestPath = 255;

struct ReferenceEntry {
    std::string Path;  // the directory name, a backslash and the name, cut at 255 bytes
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
    // The path stays inside the tree (HostPathInsideTree): a path that does
    // not is refused.
    bool Inside = false;
    // And its last level names a file (not empty, not "."): the path may be
    // written.
    bool Writable = false;
    // Where the file lies below the working directory: the host path with
    // its empty and "." levels left out, as the file system takes it.
    std::string TreePath;
    bool DataEndsShort = false;  // a read of the data finds the archive's end
    std::string Bytes;           // the file once the entry is done, or when its data ends
    std::int64_t BytesRead = 0;  // a compressed entry's count of archive bytes
};

struct ReferenceBlock {
    std::int32_t FileCount = 0;
    std::int32_t Info[3] = {0, 0, 0};
    std::vector<ReferenceEntry> Entries;  // those the archive holds in full
};

struct ReferenceRun {
    bool HeaderRead = false;
    std::vector<std::string> Names;      // the directory-name table, as far as it is there
    bool NamesRead = false;              // every name of the table is there
    std::vector<ReferenceBlock> Blocks;  // the blocks whose header is there
    bool TablesRead = false;             // every block and every entry is there
};

namespace reference {

// The archive read forward from a position, as the pass reads its tables.
struct Tables {
    std::string_view Bytes;
    std::size_t At = 0;

    bool Long(std::int32_t& value) {
        if (Bytes.size() - At < 4) return false;
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word = word << 8 | static_cast<unsigned char>(Bytes[At++]);
        value = static_cast<std::int32_t>(word);
        return true;
    }
    bool Name(std::string& name) {
        if (At >= Bytes.size()) return false;
        const std::size_t length = static_cast<unsigned char>(Bytes[At]);
        if (Bytes.size() - At - 1 < length) return false;
        name.assign(Bytes.substr(At + 1, length));
        At += 1 + length;
        return true;
    }
};

// The path below the working directory that the host path names, and
// whether its last level can be a file.
inline bool TreePathOf(const std::string& hostPath, std::string& treePath) {
    treePath.clear();
    std::string level;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = hostPath.find('/', start);
        level = hostPath.substr(start, end == std::string::npos ? end : end - start);
        if (!level.empty() && level != ".") treePath += (treePath.empty() ? "" : "/") + level;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return !level.empty() && level != ".";
}

// The entry's file: the bytes a run leaves once the entry is done, or where
// its data ends short.
inline void Data(std::string_view archive, ReferenceEntry& entry) {
    // A negative offset is the unsigned position it encodes, past any end.
    const std::uint64_t offset = static_cast<std::uint32_t>(entry.FileOffset);
    const std::string_view data =
        offset < archive.size() ? archive.substr(static_cast<std::size_t>(offset)) : "";
    if (entry.FileId == StoredId) {
        // A size of 0 or less copies nothing.
        const std::size_t size = entry.FileSize > 0 ? static_cast<std::size_t>(entry.FileSize) : 0;
        entry.DataEndsShort = size > data.size();
        entry.Bytes = entry.DataEndsShort ? data.substr(0, data.size() / CopyBlock * CopyBlock)
                                          : data.substr(0, size);
    } else if (entry.FileId == CompressedId) {
        test::Decoded decoded = test::ReferenceDecode(data, entry.CompressedSize);
        entry.DataEndsShort = decoded.EndedShort;
        entry.Bytes = std::move(decoded.Output);
        entry.BytesRead = decoded.BytesRead;
    }
}

}  // namespace reference

inline ReferenceRun WalkArchive(std::string_view archive) {
    ReferenceRun run;
    reference::Tables tables{archive};
    std::int32_t directoryCount = 0;
    std::int32_t headerInfo = 0;
    if (!tables.Long(directoryCount)) return run;
    for (int i = 0; i < 3; ++i)
        if (!tables.Long(headerInfo)) return run;
    run.HeaderRead = true;
    for (std::int32_t i = 0; i < directoryCount; ++i) {
        std::string name;
        if (!tables.Name(name)) return run;
        run.Names.push_back(std::move(name));
    }
    run.NamesRead = true;
    for (std::int32_t k = 0; k < directoryCount; ++k) {
        ReferenceBlock block;
        if (!tables.Long(block.FileCount)) return run;
        for (std::int32_t& info : block.Info)
            if (!tables.Long(info)) return run;
        run.Blocks.push_back(std::move(block));
        ReferenceBlock& added = run.Blocks.back();
        for (std::int32_t j = 0; j < added.FileCount; ++j) {
            ReferenceEntry entry;
            std::string name;
            if (!tables.Name(name) || !tables.Long(entry.FileId) ||
                !tables.Long(entry.FileOffset) || !tables.Long(entry.FileSize) ||
                !tables.Long(entry.CompressedSize))
                return run;
            entry.Path =
                (run.Names[static_cast<std::size_t>(k)] + "\\" + name).substr(0, LongestPath);
            std::string hostPath;
            entry.Inside = HostPathInsideTree(entry.Path, hostPath);
            entry.Writable = entry.Inside && reference::TreePathOf(hostPath, entry.TreePath);
            reference::Data(archive, entry);
            added.Entries.push_back(std::move(entry));
        }
    }
    run.TablesRead = true;
    return run;
}

}  // namespace kalderex::fuzz
