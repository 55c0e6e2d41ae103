#include "extract/parted_decode.h"

#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "format/chunk_format.h"
#include "format/chunk_scan.h"
#include "format/decode.h"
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
    // One worker writes at a time, the placed parts in order: writers of
    // one file would only wait for each other in the file system.
    bool Writing = false;
    // Buffers of parts written, for the next parts: as many as are in
    // flight at once, each touched once.
    std::vector<std::unique_ptr<unsigned char[]>> Free;
};

namespace {

bool PartAvailable(const PartsBoard& board) {
    const PartedEntry* entry = board.Entry;
    return entry != nullptr && !entry->Failed && entry->NextToTake < entry->Parts.size() &&
           entry->InFlight < board.MostInFlight;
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
    while (entry.NextToPlace < entry.Parts.size() &&
           entry.Parts[entry.NextToPlace].State != PartState::Waiting &&
           entry.Parts[entry.NextToPlace].State != PartState::Decoding) {
        EntryPart& placed = entry.Parts[entry.NextToPlace++];
        placed.Offset = entry.PlacedEnd;
        entry.PlacedEnd += placed.Size;
    }
    if (!entry.Writing) {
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
                     host::FileHandle file, std::int32_t compressedSize, std::int64_t& bytesRead,
                     const StopCheck& stop) {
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
    board.Entry = &entry;
    board.WorkAdded.notify_all();
    for (;;) {
        if (TakePart(board, lock, reader)) continue;
        if (entry.Active == 0 && (entry.Failed || entry.Written == entry.Parts.size())) break;
        board.WorkDone.wait(lock);
    }
    board.Entry = nullptr;
    if (entry.Failed) return {Interrupted, "DecodeInParts", 0};
    return {};
}

}  // namespace

Status DecodeAhead(PartsBoard& board, ArchiveReader& reader, FileSink& sink, host::FileHandle file,
                   std::int32_t compressedSize, std::int64_t& bytesRead, const StopCheck& stop) {
    if (PartsFit && compressedSize >= PartedEntrySize && board.Workers > 1)
        return DecodeInParts(board, reader, sink, file, compressedSize, bytesRead, stop);
    return DecodeCompressed(reader, sink, compressedSize, bytesRead, stop);
}

bool TakePart(PartsBoard& board, std::unique_lock<std::mutex>& lock, ArchiveReader& reader) {
    if (!PartAvailable(board)) return false;
    DecodePart(board, lock, reader);
    return true;
}

}  // namespace kalderex
