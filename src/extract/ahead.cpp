// The work ahead of a build with threads.
#include "extract/ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/tree_path.h"
#include "extract/file_sink.h"
#include "extract/open_output.h"
#include "format/chunk_scan.h"
#include "format/decode.h"
#include "host/error_codes.h"
#include "host/process.h"
#include "host/processors.h"
#include "host/unnamed_file.h"

namespace kalderex {
namespace {

// A worker takes up to this many entries of one block at a time, so that
// two workers rarely make files in the same directory at once.
constexpr std::size_t RunLength = 8;
// Descriptors left to the serial path: the log, the archive, the kept
// levels of the output directory, the output file.
constexpr std::uint64_t DescriptorsKept = 64;

// A compressed entry of at least PartedEntrySize bytes of chunk stream is
// decoded by several workers at once, in parts of whole chunks of about
// PartBytes each: every chunk starts from a fresh ring. A part decodes to
// at most 8.5 times its stream bytes (eight copies of 18 bytes from 17
// bytes of flags and tokens), so a part of up to PartBytes and one chunk
// more fits in one sink buffer. A fuzz build makes both small, so that an
// input of a few KiB reaches the parts (fuzz/Fuzzing.cmake).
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
// An entry of more chunks than this is decoded whole: 1 MiB of chunk list,
// 32 times what 64 MiB of full chunks take.
constexpr std::size_t MostChunks = 65536;
// A build with small sink buffers (the fuzz build's) decodes every entry
// whole.
constexpr bool PartsFit =
    (PartBytes + 2 + 0x7FFF) * 17 / 2 <= static_cast<std::int64_t>(OutputBufferSize);

enum class ItemState { Waiting, Working, Ready, Failed };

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

struct AheadItem {
    std::uint64_t Number = 0;  // the entry's number in the pass
    std::uint64_t Block = 0;   // entries of one block share their directory
    FileEntry Entry;
    Name Path;
    std::string HostPath;
    ItemState State = ItemState::Waiting;
    host::FileHandle File = host::NoFile;  // the unnamed file, once Ready
    std::int64_t Size = 0;
    std::int64_t BytesRead = 0;
};

// The tables read ahead of the pass, by the main thread, with a reader of
// their own: block headers and entries, each block taking the next name of
// the list as the pass does (the last name stays for blocks beyond it).
struct TableScout {
    ArchiveReader Reader;
    const DirectoryNode* Node = nullptr;
    Name Directory;
    std::int64_t BlocksLeft = 0;
    std::int64_t EntriesLeft = 0;
    std::uint64_t Block = 0;
    std::uint64_t Next = 0;  // the number of the next entry read
    bool Ended = false;      // the tables end, or a read failed there
};

}  // namespace

struct AheadWork {
    Channels* Report = nullptr;
    Archive* Source = nullptr;
    TableScout Scout;  // the main thread's alone
    host::NamingMethod Naming;
    std::size_t MostEntries = 0;
    std::size_t Limit = 0;  // the window now: entries that may be worked on
    // After work ahead is thrown away, this many entries take the serial
    // path before work starts again; it doubles with every throw that
    // follows closely (an archive that names one file again and again)
    // and is cleared by a commit.
    std::uint64_t PauseLength = 0;
    std::uint64_t PausedUntil = 0;

    std::mutex Lock;
    std::condition_variable WorkAdded;
    std::condition_variable WorkDone;
    // In the order of the pass; the front is the next to be committed.
    std::deque<AheadItem> Items;
    std::size_t Dispatched = 0;  // Items[0, Dispatched) may be taken
    std::size_t Working = 0;
    std::atomic<bool> Cancel{false};  // looked at after every piece and chunk
    bool Quit = false;
    PartedEntry* Parted = nullptr;
    std::size_t MostPartsInFlight = 0;
    std::vector<std::thread> Workers;
};

namespace {

bool SignalRaised() { return host::InterruptRaised() || host::EndRequested(); }

void CloseUnnamed(AheadItem& item) {
    if (item.File != host::NoFile) (void)host::Close(item.File);
    item.File = host::NoFile;
    item.State = ItemState::Waiting;
}

// The workers' stop check: the work ahead is being thrown away.
StopCheck CancelCheck(AheadWork& work) {
    return {[](void* context) {
                return static_cast<AheadWork*>(context)->Cancel.load(std::memory_order_relaxed);
            },
            &work};
}

bool PartAvailable(const AheadWork& work) {
    const PartedEntry* entry = work.Parted;
    return entry != nullptr && !entry->Failed && entry->NextToTake < entry->Parts.size() &&
           entry->InFlight < work.MostPartsInFlight;
}

// Decodes the next part of the parted entry, then gives offsets to the
// parts decoded in order and writes those that have one. Called and
// returning with the lock held.
void DecodePart(AheadWork& work, std::unique_lock<std::mutex>& lock, ArchiveReader& reader) {
    PartedEntry& entry = *work.Parted;
    EntryPart& part = entry.Parts[entry.NextToTake++];
    part.State = PartState::Decoding;
    ++entry.InFlight;
    ++entry.Active;
    if (!entry.Free.empty()) {
        part.Bytes = std::move(entry.Free.back());
        entry.Free.pop_back();
    }
    lock.unlock();
    const StopCheck stop = CancelCheck(work);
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
            work.WorkAdded.notify_one();
        }
        entry.Writing = false;
    }
    --entry.Active;
    if (entry.Active == 0 && (entry.Failed || entry.Written == entry.Parts.size()))
        work.WorkDone.notify_all();
}

// Decodes a compressed entry into file by parts, on this worker and every
// other that is free: its chunk headers first, then the parts side by
// side, each written at its place. Any failure (a stream that ends early,
// a refused read or write, a stop) fails the whole entry, which the serial
// path then decodes.
Status DecodeInParts(AheadWork& work, ArchiveReader& reader, FileSink& sink, host::FileHandle file,
                     std::int32_t compressedSize, std::int64_t& bytesRead, const StopCheck& stop) {
    PartedEntry entry;
    entry.File = file;
    const std::uint64_t start = ArchivePosition(reader);
    // The scan also stops at MostChunks: a stream of tiny chunks (two bytes
    // each at the least) would make the list as large as the stream itself.
    struct ScanStop {
        AheadWork* Work;
        const std::vector<ChunkPlace>* Chunks;
    } scanStop{&work, &entry.Chunks};
    const StopCheck scanCheck{[](void* context) {
                                  const auto* scan = static_cast<ScanStop*>(context);
                                  return scan->Work->Cancel.load(std::memory_order_relaxed) ||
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
    std::unique_lock lock(work.Lock);
    if (work.Parted != nullptr) {
        // Another entry's parts are being decoded: this one whole, here.
        lock.unlock();
        MoveArchive(reader,
                    entry.Chunks.empty() ? ArchivePosition(reader) : entry.Chunks.front().Position);
        return DecodeChunks(reader, sink, entry.Chunks, stop);
    }
    work.Parted = &entry;
    work.WorkAdded.notify_all();
    for (;;) {
        if (PartAvailable(work)) {
            DecodePart(work, lock, reader);
        } else if (entry.Active == 0 && (entry.Failed || entry.Written == entry.Parts.size())) {
            break;
        } else {
            work.WorkDone.wait(lock);
        }
    }
    work.Parted = nullptr;
    if (entry.Failed) return {Interrupted, "DecodeInParts", 0};
    return {};
}

// Fills the unnamed file of the item's entry, as the serial pass fills the
// file it creates; Ready with the file open, or Failed with nothing open.
ItemState FillItem(AheadWork& work, ArchiveReader& reader, FileSink& sink, const AheadItem& item,
                   host::FileHandle& file, std::int64_t& size, std::int64_t& bytesRead) {
    if (!sink.Usable() || !host::CreateUnnamedOutput(item.HostPath, file)) return ItemState::Failed;
    const StopCheck stop = CancelCheck(work);
    sink.Attach(file);
    MoveArchive(reader, DataPosition(item.Entry));
    Status status;
    bytesRead = 0;
    if (item.Entry.FileId == EntryStored) {
        status = CopyBlocks(reader, sink, item.Entry.FileSize, stop);
        if (!status.Failed()) status = sink.Flush();
    } else if (PartsFit && item.Entry.CompressedSize >= PartedEntrySize &&
               work.Workers.size() > 1) {
        status =
            DecodeInParts(work, reader, sink, file, item.Entry.CompressedSize, bytesRead, stop);
    } else {
        status = DecodeCompressed(reader, sink, item.Entry.CompressedSize, bytesRead, stop);
    }
    if (!status.Failed() && host::FileSize(file, size) == 0) return ItemState::Ready;
    (void)host::Close(file);
    file = host::NoFile;
    return ItemState::Failed;
}

std::size_t FirstWaiting(const AheadWork& work) {
    std::size_t i = 0;
    while (i < work.Dispatched && work.Items[i].State != ItemState::Waiting) ++i;
    return i;
}

void RunWorker(AheadWork& work) {
    // Signals go to the main thread, which acts on their flags; the thread
    // started with them blocked.
    ArchiveReader reader;
    AttachSource(reader, work.Source->Reader.Source);
    FileSink sink;
    std::vector<AheadItem*> run;
    std::unique_lock lock(work.Lock);
    for (;;) {
        work.WorkAdded.wait(lock, [&] {
            return work.Quit || PartAvailable(work) || FirstWaiting(work) < work.Dispatched;
        });
        if (work.Quit) return;
        // A part of the parted entry first: the entries behind it wait for
        // its commit anyway.
        if (PartAvailable(work)) {
            DecodePart(work, lock, reader);
            continue;
        }
        std::size_t at = FirstWaiting(work);
        run.clear();
        const std::uint64_t block = work.Items[at].Block;
        while (at < work.Dispatched && run.size() < RunLength &&
               work.Items[at].State == ItemState::Waiting && work.Items[at].Block == block) {
            work.Items[at].State = ItemState::Working;
            run.push_back(&work.Items[at++]);
        }
        work.Working += run.size();
        for (AheadItem* item : run) {
            // The entry's fields stay as they are while it is Working.
            host::FileHandle file = host::NoFile;
            std::int64_t size = 0;
            std::int64_t bytesRead = 0;
            ItemState state = ItemState::Waiting;
            if (!work.Cancel.load(std::memory_order_relaxed)) {
                lock.unlock();
                state = FillItem(work, reader, sink, *item, file, size, bytesRead);
                lock.lock();
            }
            if (work.Cancel.load(std::memory_order_relaxed)) {
                if (file != host::NoFile) (void)host::Close(file);
                file = host::NoFile;
                state = ItemState::Waiting;
            }
            item->State = state;
            item->File = file;
            item->Size = size;
            item->BytesRead = bytesRead;
            --work.Working;
            // The main thread waits for the front entry, or for no work.
            if (item == &work.Items.front() || work.Working == 0) work.WorkDone.notify_all();
        }
    }
}

// Reads the tables on until the window is full: one item for each stored
// or compressed entry whose path the tree can hold.
void ReadAhead(AheadWork& work, std::uint64_t number) {
    TableScout& scout = work.Scout;
    while (!scout.Ended && work.Items.size() < work.Limit &&
           scout.Next < number + AheadTableEntries) {
        if (scout.EntriesLeft == 0) {
            BlockHeader block;
            if (scout.BlocksLeft <= 0 || ReadBlockHeader(scout.Reader, block).Failed()) {
                scout.Ended = true;
                break;
            }
            --scout.BlocksLeft;
            ++scout.Block;
            scout.Directory = Name();
            if (scout.Node != nullptr) {
                scout.Directory = Name(NodeName(scout.Node));
                if (NextNode(scout.Node) != nullptr) scout.Node = NextNode(scout.Node);
            }
            scout.EntriesLeft = std::max<std::int32_t>(block.FileCount, 0);
            continue;
        }
        AheadItem item;
        if (ReadFileEntry(scout.Reader, item.Entry).Failed()) {
            scout.Ended = true;
            break;
        }
        --scout.EntriesLeft;
        item.Number = scout.Next++;
        item.Block = scout.Block;
        if (item.Entry.FileId != EntryStored && item.Entry.FileId != EntryCompressed) continue;
        item.Path = OutputPath(scout.Directory, item.Entry.EntryName);
        if (!HostPathInsideTree(item.Path.View(), item.HostPath)) continue;
        std::lock_guard lock(work.Lock);
        work.Items.push_back(std::move(item));
    }
}

// The bytes an entry's data takes in the window: its size, or the archive
// bytes a decode reads when that is more.
std::int64_t WindowBytes(const FileEntry& entry) {
    return std::max({entry.FileSize, entry.CompressedSize, 0});
}

// Lets the workers take the entries of the window: at most Limit, and
// AheadBytes of file data. An entry larger than that all alone takes the
// serial path: no work ahead would gain anything there, and the serial
// pass shows its file growing.
void OpenWindow(AheadWork& work) {
    std::lock_guard lock(work.Lock);
    std::size_t count = 0;
    std::int64_t bytes = 0;
    while (count < work.Items.size() && count < work.Limit) {
        bytes += WindowBytes(work.Items[count].Entry);
        if (bytes > AheadBytes) break;
        ++count;
    }
    if (count > work.Dispatched) {
        work.Dispatched = count;
        work.WorkAdded.notify_all();
    }
}

// Throws every file ahead away and lets the entry numbered number go to the
// serial path: the workers stop where they are, the unnamed files close,
// the window starts again from one entry, after a pause when the throw
// came from the work itself (a failure, a taken name) rather than from an
// entry too large to be worth it.
void ThrowAwayAhead(AheadWork& work, std::uint64_t number, bool pause = true) {
    std::unique_lock lock(work.Lock);
    work.Dispatched = 0;
    work.Cancel.store(true, std::memory_order_relaxed);
    work.WorkDone.wait(lock, [&] { return work.Working == 0; });
    work.Cancel.store(false, std::memory_order_relaxed);
    for (AheadItem& item : work.Items) CloseUnnamed(item);
    while (!work.Items.empty() && work.Items.front().Number <= number) work.Items.pop_front();
    if (!pause) return;
    work.Limit = 1;
    work.PauseLength = std::min<std::uint64_t>(work.PauseLength * 2 + 1, AheadTableEntries);
    work.PausedUntil = number + work.PauseLength;
}

bool SameEntry(const AheadItem& item, std::uint64_t number, const FileEntry& entry,
               const Name& path) {
    return item.Number == number && item.Entry.FileId == entry.FileId &&
           item.Entry.FileOffset == entry.FileOffset && item.Entry.FileSize == entry.FileSize &&
           item.Entry.CompressedSize == entry.CompressedSize && item.Path == path;
}

void StopWork(void* context) {
    auto& ahead = *static_cast<Ahead*>(context);
    AheadWork* work = ahead.Work;
    if (work == nullptr) return;
    ahead.Work = nullptr;
    {
        std::lock_guard lock(work->Lock);
        work->Quit = true;
        work->Cancel.store(true, std::memory_order_relaxed);
    }
    work->WorkAdded.notify_all();
    for (std::thread& worker : work->Workers) worker.join();
    for (AheadItem& item : work->Items) CloseUnnamed(item);
    work->Report->StopAhead = {};
    delete work;
}

// How many entries may be ahead: one descriptor each while it waits for
// its commit, and one for each worker's directory.
std::size_t MostEntriesAhead(unsigned workers) {
    const std::uint64_t limit = host::OpenFileLimit();
    if (limit == 0) return AheadEntries;
    const std::uint64_t needed = DescriptorsKept + workers;
    if (limit <= needed + 2 * RunLength) return 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(AheadEntries, (limit - needed) / 2));
}

}  // namespace

Ahead::~Ahead() { StopWork(this); }

void StartAhead(Ahead& ahead, Channels& channels, Archive& archive, const ArchiveHeader& header,
                const DirectoryList& list) {
    // The pass itself keeps one processor busy with the names and the
    // report; with fewer than two workers beside it, the commits in order
    // leave nothing to gain (two processors: 0.96 times tar's time on
    // small files with two workers, 0.79 without).
    const unsigned processors = host::UsableProcessors();
    if (processors < 3) return;
    const unsigned workers = processors - 1;
    const std::size_t most = MostEntriesAhead(workers);
    if (most == 0 || !host::CanNameUnnamedFiles()) return;
    auto* work = new AheadWork;
    work->Report = &channels;
    work->Source = &archive;
    work->MostEntries = most;
    work->MostPartsInFlight = static_cast<std::size_t>(workers) + 2;
    work->Limit = most;
    AttachSource(work->Scout.Reader, archive.Reader.Source);
    MoveArchive(work->Scout.Reader, ArchivePosition(archive.Reader));
    work->Scout.Node = list.Head;
    work->Scout.BlocksLeft = header.DirectoryCount;
    // The workers start with the signals kept away: a signal must reach
    // the pass's thread, whose blocked console write it interrupts.
    host::BlockSignalsInThisThread();
    for (unsigned i = 0; i < workers; ++i) {
        try {
            work->Workers.emplace_back(RunWorker, std::ref(*work));
        } catch (const std::system_error&) {
            break;  // fewer workers, or none: the serial path
        }
    }
    host::UnblockSignalsInThisThread();
    ahead.Work = work;
    channels.StopAhead = {StopWork, &ahead, nullptr};
    if (work->Workers.empty()) StopWork(&ahead);
}

bool CommitAhead(Ahead& ahead, std::uint64_t number, const FileEntry& entry, const Name& path,
                 host::ReachedDirectories& reached, CommittedEntry& committed) {
    AheadWork* work = ahead.Work;
    if (work == nullptr) return false;
    if (number <= work->PausedUntil && work->PauseLength > 0) {
        // Nothing is outstanding: the last throw left no work ahead.
        std::lock_guard lock(work->Lock);
        while (!work->Items.empty() && work->Items.front().Number <= number)
            work->Items.pop_front();
        return false;
    }
    // The window opens again once half of it is committed: the workers are
    // woken for many entries at once, not for each.
    if (work->Dispatched <= work->Limit / 2) {
        ReadAhead(*work, number);
        OpenWindow(*work);
    }
    std::unique_lock lock(work->Lock);
    if (work->Items.empty() || !SameEntry(work->Items.front(), number, entry, path)) {
        lock.unlock();
        ThrowAwayAhead(*work, number);
        return false;
    }
    AheadItem& item = work->Items.front();
    if (work->Dispatched == 0) {
        // Too large for the window.
        lock.unlock();
        ThrowAwayAhead(*work, number, false);
        return false;
    }
    while ((item.State == ItemState::Waiting || item.State == ItemState::Working) &&
           !SignalRaised())
        work->WorkDone.wait_for(lock, std::chrono::milliseconds(10));
    if (item.State != ItemState::Ready || SignalRaised()) {
        lock.unlock();
        ThrowAwayAhead(*work, number);
        return false;
    }
    const host::FileHandle file = item.File;
    const std::string hostPath = std::move(item.HostPath);
    committed.Size = item.Size;
    committed.BytesRead = item.BytesRead;
    work->Items.pop_front();
    --work->Dispatched;
    lock.unlock();
    if (host::NameUnnamedOutput(hostPath, reached, file, work->Naming) != host::Naming::Named) {
        (void)host::Close(file);
        ThrowAwayAhead(*work, number);
        return false;
    }
    committed.File = file;
    work->PauseLength = 0;
    work->Limit = std::min(work->Limit * 2, work->MostEntries);
    return true;
}

}  // namespace kalderex
