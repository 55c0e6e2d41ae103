#include "extract/parted_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "format/chunk_format.h"
#include "format/chunk_scan.h"
#include "format/decode.h"
#include "host/ahead_file.h"
#include "host/error_codes.h"

namespace kalderex {
namespace {

// A compressed entry of at least PartedEntrySize bytes of chunk stream is
// decoded by several workers at once, in parts of whole chunks of about
// PartBytes each: every chunk starts from a fresh ring. A part is less
// than PartBytes and one chunk more, and what that decodes to fits in one
// sink buffer.
// A fuzz build makes both small, so that an input of a few KiB reaches the
// parts (fuzz/Fuzzing.cmake).
#ifdef KALDEREX_PARTED_ENTRY_SIZE
constexpr std::int32_t PartedEntrySize = KALDEREX_PARTED_ENTRY_SIZE;
#else
constexpr std::int32_t PartedEntrySize = 1024 * 1024;
#endif
#ifdef KALDEREX_PART_BYTES
constexpr std::int64_t PartBytes = KALDEREX_PART_BYTES;
#else
constexpr std::int64_t PartBytes = 64 * 1024;
#endif
constexpr std::int64_t LongestChunk = 2 + static_cast<std::int64_t>(MaxPayloadLength);
// An entry of more chunks than this is decoded whole: 1 MiB of chunk list,
// 32 times what 64 MiB of full chunks take.
constexpr std::size_t MostChunks = 65536;
// The most of a file mapped for its parts (address space, not memory): an
// entry that decodes to more fails, and the serial path decodes it.
constexpr std::int64_t MostMapped = std::int64_t{1} << 30;
// A build with small sink buffers (the fuzz build's) decodes every entry
// whole.
constexpr bool PartsFit =
    MostDecodedBytes(PartBytes + LongestChunk) <= static_cast<std::int64_t>(OutputBufferSize);

enum class PartState { Waiting, Decoding, Decoded, Writing, Written };

// One part of a parted entry: its chunks, then its decoded bytes until they
// are written at their place, which is known once every part before it is
// decoded.
struct EntryPart {
    std::size_t First = 0;
    std::size_t Count = 0;
    PartState State = PartState::Waiting;
    std::unique_ptr<unsigned char[]> Bytes;
    std::size_t Size = 0;
    std::uint64_t Offset = 0;
};

// A sink that is one part's buffer: a part never fills it, so a hand-over
// is a failure, which sends the entry to the serial path.
class PartSink final : public ByteSink {
public:
    explicit PartSink(unsigned char* buffer) { Bytes = buffer; }
    Status HandOver() override { return {ShortWrite, "WriteOutput", 0}; }
    Status Flush() override {
        Written = Used;
        return {};
    }
};

// The workers' stop check: the work ahead is being thrown away.
StopCheck CancelCheck(PartsBoard& board) {
    return {[](void* context) {
                return static_cast<PartsBoard*>(context)->Cancel.load(std::memory_order_relaxed);
            },
            &board};
}

}  // namespace

// The entry whose parts the workers decode, one at a time.
struct PartedEntry {
    host::FileHandle File = host::NoFile;
    std::vector<ChunkPlace> Chunks;
    std::vector<EntryPart> Parts;
    std::size_t NextToTake = 0;
    std::size_t NextToPlace = 0;  // the parts before it have their offsets
    std::uint64_t PlacedEnd = 0;
    std::size_t Written = 0;
    std::size_t InFlight = 0;  // taken and not written: bounds the memory
    std::size_t Active = 0;    // workers in one of its parts
    bool Failed = false;
    // Where the file can be mapped: the file's first MapLength bytes, of
    // which [0, Reserved) have their room made. Each part is copied there by
    // the worker that gave it its place, beside the others' copies.
    unsigned char* Map = nullptr;
    std::uint64_t MapLength = 0;
    std::uint64_t Reserved = 0;
    // The parts before WrittenBefore are all written; the process let go of
    // the mapping's pages below Released.
    std::size_t WrittenBefore = 0;
    std::uint64_t Released = 0;
    // Otherwise one worker writes at a time, the placed parts in order:
    // writers of one file would only wait for each other in the file
    // system (its lock on the file is taken for every write).
    bool Writing = false;
    // Buffers of parts written, for the next parts: as many as are in
    // flight at once, each touched once.
    std::vector<std::unique_ptr<unsigned char[]>> Free;
};

namespace {

bool PartAvailable(const PartsBoard& board) {
    const PartedEntry* entry = board.Entry;
    // A mapped file's pages stay the process's from a part's copy until
    // every part before it is written: no part is taken further ahead of
    // the first one not written than the parts in flight reach.
    return entry != nullptr && !entry->Failed && entry->NextToTake < entry->Parts.size() &&
           entry->InFlight < board.MostInFlight &&
           (entry->Map == nullptr || entry->NextToTake < entry->WrittenBefore + board.MostInFlight);
}

// The room made for the mapped file grows by this much at a time past the
// entry's FileSize, and the mapping's pages are let go in steps of a huge
// page.
constexpr std::uint64_t RoomStep = 16 * 1024 * 1024;
constexpr std::uint64_t ReleaseStep = 2 * 1024 * 1024;

// Copies the parts from placedFrom to the last one placed into the mapped
// file, after making room for them: the worker that placed them copies
// them, while others copy theirs. A part beyond the mapping, or no room,
// fails the entry (which the serial path then decodes). Called and
// returning with the lock held.
void CopyPlacedParts(PartsBoard& board, std::unique_lock<std::mutex>& lock,
                     std::size_t placedFrom) {
    PartedEntry& entry = *board.Entry;
    if (!entry.Failed && entry.PlacedEnd > entry.Reserved) {
        const std::uint64_t end =
            std::min(entry.MapLength, std::max(entry.PlacedEnd, entry.Reserved + RoomStep));
        if (entry.PlacedEnd > entry.MapLength ||
            !host::ExtendFile(entry.File, entry.Reserved, end)) {
            entry.Failed = true;
        } else {
            entry.Reserved = end;
        }
    }
    // Only the parts placed here: others place and copy theirs meanwhile.
    const std::size_t placedTo = entry.NextToPlace;
    for (std::size_t i = placedFrom; i < placedTo; ++i) {
        EntryPart& ready = entry.Parts[i];
        ready.State = PartState::Writing;
        if (!entry.Failed) {
            lock.unlock();
            unsigned char* to = entry.Map + ready.Offset;
            std::memcpy(to, ready.Bytes.get(), ready.Size);
            lock.lock();
        }
        entry.Free.push_back(std::move(ready.Bytes));
        ready.State = PartState::Written;
        ++entry.Written;
        --entry.InFlight;
        board.WorkAdded.notify_one();
    }
    // The pages below every part written stay in the file, not in the
    // process: let go of them in whole huge pages.
    while (entry.WrittenBefore < entry.Parts.size() &&
           entry.Parts[entry.WrittenBefore].State == PartState::Written)
        ++entry.WrittenBefore;
    const std::uint64_t done = entry.WrittenBefore < entry.Parts.size()
                                   ? entry.Parts[entry.WrittenBefore].Offset
                                   : entry.PlacedEnd;
    const std::uint64_t release = done / ReleaseStep * ReleaseStep;
    if (!entry.Failed && release > entry.Released) {
        host::LetGoOfPages(entry.Map + entry.Released, release - entry.Released);
        entry.Released = release;
    }
}

// Decodes the next part of the parted entry, then gives offsets to the
// parts decoded in order and writes those that have one. Called and
// returning with the lock held.
void DecodePart(PartsBoard& board, std::unique_lock<std::mutex>& lock, ArchiveReader& reader) {
    PartedEntry& entry = *board.Entry;
    EntryPart& part = entry.Parts[entry.NextToTake++];
    part.State = PartState::Decoding;
    ++entry.InFlight;
    ++entry.Active;
    if (!entry.Free.empty()) {
        part.Bytes = std::move(entry.Free.back());
        entry.Free.pop_back();
    }
    lock.unlock();
    const StopCheck stop = CancelCheck(board);
    if (!part.Bytes) part.Bytes.reset(new (std::nothrow) unsigned char[OutputBufferSize]);
    Status status{NotEnoughMemory, "DecodePart", 0};
    if (part.Bytes) {
        PartSink sink(part.Bytes.get());
        status = DecodeChunks(reader, sink, std::span(entry.Chunks).subspan(part.First, part.Count),
                              stop);
        part.Size = sink.Used;
    }
    lock.lock();
    part.State = PartState::Decoded;
    if (status.Failed()) entry.Failed = true;
    const std::size_t placedFrom = entry.NextToPlace;
    while (entry.NextToPlace < entry.Parts.size() &&
           entry.Parts[entry.NextToPlace].State != PartState::Waiting &&
           entry.Parts[entry.NextToPlace].State != PartState::Decoding) {
        EntryPart& placed = entry.Parts[entry.NextToPlace++];
        placed.Offset = entry.PlacedEnd;
        entry.PlacedEnd += placed.Size;
    }
    if (entry.Map != nullptr) {
        CopyPlacedParts(board, lock, placedFrom);
    } else if (!entry.Writing) {
        entry.Writing = true;
        std::size_t i = entry.Written;
        while (i < entry.NextToPlace && !entry.Failed) {
            EntryPart& ready = entry.Parts[i++];
            ready.State = PartState::Writing;
            lock.unlock();
            const int code = host::WriteAt(entry.File, ready.Bytes.get(), ready.Size, ready.Offset);
            lock.lock();
            entry.Free.push_back(std::move(ready.Bytes));
            ready.State = PartState::Written;
            ++entry.Written;
            --entry.InFlight;
            if (code != 0) entry.Failed = true;
            // A part freed: a worker may take the next one.
            board.WorkAdded.notify_one();
        }
        entry.Writing = false;
    }
    --entry.Active;
    if (entry.Active == 0 && (entry.Failed || entry.Written == entry.Parts.size()))
        board.WorkDone.notify_all();
}

// Decodes a compressed entry into file by parts, on this worker and every
// other that is free: its chunk headers first, then the parts side by
// side, each written at its place.
Status DecodeInParts(PartsBoard& board, ArchiveReader& reader, FileSink& sink,
                     host::FileHandle file, std::int32_t compressedSize, std::int32_t fileSize,
                     std::int64_t& bytesRead, const StopCheck& stop) {
    PartedEntry entry;
    entry.File = file;
    const std::uint64_t start = ArchivePosition(reader);
    // The scan also stops at MostChunks: a stream of tiny chunks (two bytes
    // each at the least) would make the list as large as the stream itself.
    struct ScanStop {
        const PartsBoard* Board;
        const std::vector<ChunkPlace>* Chunks;
    } scanStop{&board, &entry.Chunks};
    const StopCheck scanCheck{[](void* context) {
                                  const auto* scan = static_cast<ScanStop*>(context);
                                  return scan->Board->Cancel.load(std::memory_order_relaxed) ||
                                         scan->Chunks->size() > MostChunks;
                              },
                              &scanStop};
    if (Status scan = ScanChunks(reader, compressedSize, entry.Chunks, bytesRead, scanCheck);
        scan.Failed()) {
        if (entry.Chunks.size() <= MostChunks || stop()) return scan;
        std::vector<ChunkPlace>().swap(entry.Chunks);
        MoveArchive(reader, start);
        return DecodeCompressed(reader, sink, compressedSize, bytesRead, stop);
    }
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < entry.Chunks.size(); ++i) {
        if (bytes == 0) {
            entry.Parts.emplace_back();
            entry.Parts.back().First = i;
        }
        ++entry.Parts.back().Count;
        bytes += 2 + entry.Chunks[i].Length;
        if (bytes >= PartBytes) bytes = 0;
    }
    std::unique_lock lock(board.Lock);
    if (board.Entry != nullptr) {
        // Another entry's parts are being decoded: this one whole, here.
        lock.unlock();
        MoveArchive(reader,
                    entry.Chunks.empty() ? ArchivePosition(reader) : entry.Chunks.front().Position);
        return DecodeChunks(reader, sink, entry.Chunks, stop);
    }
    // A mapping of room for as much as the stream can decode to, where the
    // host has one; only what room is made for is ever written. Where no
    // room can be made at all, the parts are written as they come.
    entry.MapLength = static_cast<std::uint64_t>(
        std::min<std::int64_t>(MostDecodedBytes(compressedSize), MostMapped));
    entry.Map = host::MapForWriting(file, entry.MapLength);
    if (entry.Map != nullptr) {
        // As much as the entry says it decodes to (a hint: a chunk stores no
        // decoded size), and more a step at a time when the parts give more.
        const std::uint64_t room = std::min(
            entry.MapLength, (static_cast<std::uint64_t>(std::max(fileSize, 0)) + ReleaseStep) /
                                 ReleaseStep * ReleaseStep);
        if (host::ExtendFile(file, 0, room)) {
            entry.Reserved = room;
        } else {
            host::Unmap(entry.Map, entry.MapLength);
            entry.Map = nullptr;
        }
    }
    board.Entry = &entry;
    board.WorkAdded.notify_all();
    for (;;) {
        if (TakePart(board, lock, reader)) continue;
        if (entry.Active == 0 && (entry.Failed || entry.Written == entry.Parts.size())) break;
        board.WorkDone.wait(lock);
    }
    board.Entry = nullptr;
    lock.unlock();
    host::Unmap(entry.Map, entry.MapLength);
    if (entry.Failed) return {Interrupted, "DecodeInParts", 0};
    // The room made past what the parts gave goes back: the file holds what
    // the serial decoder leaves.
    if (entry.Reserved > entry.PlacedEnd && !host::CutFile(file, entry.PlacedEnd))
        return {Interrupted, "DecodeInParts", 0};
    return {};
}

}  // namespace

Status DecodeAhead(PartsBoard& board, ArchiveReader& reader, FileSink& sink, host::FileHandle file,
                   std::int32_t compressedSize, std::int32_t fileSize, std::int64_t& bytesRead,
                   const StopCheck& stop) {
    if (PartsFit && compressedSize >= PartedEntrySize && board.Workers > 1)
        return DecodeInParts(board, reader, sink, file, compressedSize, fileSize, bytesRead, stop);
    return DecodeCompressed(reader, sink, compressedSize, bytesRead, stop);
}

bool TakePart(PartsBoard& board, std::unique_lock<std::mutex>& lock, ArchiveReader& reader) {
    if (!PartAvailable(board)) return false;
    DecodePart(board, lock, reader);
    return true;
}

}  // namespace kalderex
