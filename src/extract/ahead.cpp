// The work ahead of a build with threads: the queue of the entries read
// ahead, the workers that fill their files, and the commit of each in the
// pass's order. How far the work reaches is the plan's (extract/ahead_plan.h),
// the decode of a large entry by several workers extract/parted_decode.h's.
#include "extract/ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/tree_path.h"
#include "extract/ahead_plan.h"
#include "extract/file_sink.h"
#include "extract/open_output.h"
#include "extract/parted_decode.h"
#include "format/decode.h"
#include "format/table_walk.h"
#include "host/process.h"
#include "host/processors.h"
#include "host/unnamed_file.h"

namespace kalderex {
namespace {

enum class ItemState { Waiting, Working, Ready, Failed };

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
// their own: the same walk as the pass's, each block taking the next name
// of the list as the pass's does.
struct TableScout {
    ArchiveReader Reader;
    TableWalk Walk;
    bool Ended = false;  // the tables end, or a read failed there
};

}  // namespace

struct AheadWork {
    Channels* Report = nullptr;
    Archive* Source = nullptr;
    TableScout Scout;  // the main thread's alone
    AheadPlan Plan;    // likewise
    host::NamingMethod Naming;

    std::mutex Lock;
    std::condition_variable WorkAdded;
    std::condition_variable WorkDone;
    // In the order of the pass; the front is the next to be committed.
    std::deque<AheadItem> Items;
    std::size_t Dispatched = 0;  // Items[0, Dispatched) may be taken
    std::size_t Working = 0;
    std::atomic<bool> Cancel{false};  // looked at after every piece and chunk
    bool Quit = false;
    PartsBoard Parts{Lock, WorkAdded, WorkDone, Cancel};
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
    } else {
        status =
            DecodeAhead(work.Parts, reader, sink, file, item.Entry.CompressedSize, bytesRead, stop);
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
        if (work.Quit) return;
        // A part of the parted entry first: the entries behind it wait for
        // its commit anyway.
        if (TakePart(work.Parts, lock, reader)) continue;
        std::size_t at = FirstWaiting(work);
        if (at >= work.Dispatched) {
            work.WorkAdded.wait(lock);
            continue;
        }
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
    while (!scout.Ended && ReadsOn(work.Plan, work.Items.size(), scout.Walk.EntriesRead, number)) {
        TableStep step;
        if (NextTableStep(scout.Walk, scout.Reader, step).Failed() || step == TableStep::End) {
            scout.Ended = true;
            break;
        }
        if (step != TableStep::Entry) continue;
        const FileEntry& entry = scout.Walk.Entry;
        if (entry.FileId != EntryStored && entry.FileId != EntryCompressed) continue;
        AheadItem item;
        item.Number = scout.Walk.EntryNumber;
        item.Block = scout.Walk.BlockNumber;
        item.Entry = entry;
        item.Path = OutputPath(scout.Walk.Directory, entry.EntryName);
        if (!HostPathInsideTree(item.Path.View(), item.HostPath)) continue;
        std::lock_guard lock(work.Lock);
        work.Items.push_back(std::move(item));
    }
}

// Lets the workers take the entries of the window. An entry larger than
// the window's bytes all alone takes the serial path: no work ahead would
// gain anything there, and the serial pass shows its file growing.
void OpenWindow(AheadWork& work) {
    std::lock_guard lock(work.Lock);
    WindowFill fill;
    while (fill.Entries < work.Items.size() &&
           TakeIntoWindow(work.Plan, fill, WindowBytes(work.Items[fill.Entries].Entry))) {
    }
    if (fill.Entries > work.Dispatched) {
        work.Dispatched = fill.Entries;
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
    if (pause) PlanThrow(work.Plan, number);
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
    const std::size_t most = MostEntriesAhead(host::OpenFileLimit(), workers);
    if (most == 0 || !host::CanNameUnnamedFiles()) return;
    auto* work = new AheadWork;
    work->Report = &channels;
    work->Source = &archive;
    work->Plan = StartPlan(most);
    work->Parts.MostInFlight = static_cast<std::size_t>(workers) + 2;
    AttachSource(work->Scout.Reader, archive.Reader.Source);
    StartTableWalk(work->Scout.Walk, header, list, ArchivePosition(archive.Reader));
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
    // Read by a worker only once an entry is let go, under the lock.
    work->Parts.Workers = work->Workers.size();
    ahead.Work = work;
    channels.StopAhead = {StopWork, &ahead, nullptr};
    if (work->Workers.empty()) StopWork(&ahead);
}

bool CommitAhead(Ahead& ahead, std::uint64_t number, const FileEntry& entry, const Name& path,
                 host::ReachedDirectories& reached, CommittedEntry& committed) {
    AheadWork* work = ahead.Work;
    if (work == nullptr) return false;
    if (InPause(work->Plan, number)) {
        // Nothing is outstanding: the last throw left no work ahead.
        std::lock_guard lock(work->Lock);
        while (!work->Items.empty() && work->Items.front().Number <= number)
            work->Items.pop_front();
        return false;
    }
    // The window opens again once half of it is committed: the workers are
    // woken for many entries at once, not for each.
    if (WindowWantsMore(work->Plan, work->Dispatched)) {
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
    PlanCommit(work->Plan);
    return true;
}

}  // namespace kalderex
