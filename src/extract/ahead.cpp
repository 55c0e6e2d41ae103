// The work ahead of a build with threads: the queue of the entries read
// ahead, the workers that make and fill their files under their final
// names, and the acceptance of each at its turn in the pass's order. How
// far the work reaches is the plan's (extract/ahead_plan.h), the decode of a
// large entry by several workers extract/parted_decode.h's.
#include "extract/ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/tree_path.h"
#include "extract/ahead_plan.h"
#include "extract/file_sink.h"
#include "extract/parted_decode.h"
#include "format/decode.h"
#include "format/table_walk.h"
#include "host/ahead_file.h"
#include "host/process.h"
#include "host/processors.h"
#include "text/path_levels.h"

namespace kalderex {
namespace {

enum class ItemState {
    Waiting,  // may be taken by a worker
    Working,  // a worker makes or fills its file
    Ready,    // its file is whole under its final name
    Serial,   // not made ahead: the serial path takes it at its turn
    Failed    // made, or tried, and failed: the work ahead is thrown away there
};

// The directory a worker made a run of files in, shared by their items: the
// handle that removes a file made ahead stays open as long as one of them.
struct AheadDirectory {
    host::FileHandle Handle = host::NoFile;
    explicit AheadDirectory(host::FileHandle handle) : Handle(handle) {}
    AheadDirectory(const AheadDirectory&) = delete;
    AheadDirectory& operator=(const AheadDirectory&) = delete;
    ~AheadDirectory() { host::CloseDirectoryAhead(Handle); }
};

struct AheadItem {
    std::uint64_t Number = 0;  // the entry's number in the pass
    FileEntry Entry;
    Name Path;
    // Its path as the host walks it: the levels of its directory, shared
    // by the entries of one directory, and its name.
    std::shared_ptr<const std::vector<std::string>> Directory;
    std::string FileName;
    // The same for every spelling of one path ("A//B", "A/./B").
    std::uint64_t Key = 0;
    ItemState State = ItemState::Waiting;
    // The file made ahead: open until its entry's turn, known by its
    // identity, removed through its directory. Written under the table's
    // lock while the item is Working, read under it by GiveUpFile.
    host::FileHandle File = host::NoFile;
    host::FileIdentity Identity;
    std::shared_ptr<AheadDirectory> Made;
    // An earlier entry's serial path found the file at its own name (two
    // spellings of one name): it counted the name as free and replaced it.
    bool GivenUp = false;
    // An earlier entry of the window has the same path: never made ahead.
    bool Repeated = false;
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
    // The directory of the last entry read: its host path, levels and key.
    std::string Directory;
    std::shared_ptr<const std::vector<std::string>> Levels;
    std::uint64_t Key = 0;
};

}  // namespace

struct AheadWork {
    Channels* Report = nullptr;
    Archive* Source = nullptr;
    TableScout Scout;  // the main thread's alone
    AheadPlan Plan;    // likewise
    // The keys of the entries in Items, with how many hold each: an entry
    // whose path an earlier one in the window holds is not made ahead. The
    // main thread's alone.
    std::unordered_map<std::uint64_t, std::size_t> KeysHeld;
    // No work ahead is opened while the file system has less than this
    // free (twice the window's bytes and 16 MiB), so a disk near full runs
    // as on one processor.
    std::uint64_t SpaceWanted = 0;

    std::mutex Lock;
    // Guards the files of Working items against the serial path's question
    // (GiveUpFile), apart from Lock, which the pass takes for every entry.
    std::mutex TableLock;
    std::condition_variable WorkAdded;
    std::condition_variable WorkDone;
    // In the order of the pass; the front is the next to be reported.
    std::deque<AheadItem> Items;
    std::size_t Dispatched = 0;  // Items[0, Dispatched) may be taken
    std::size_t Working = 0;
    // The number of the entry the pass waits for: a worker tells the
    // outcome of its items at once when the pass waits for one of them,
    // otherwise at the end of its run, so that the pass and the workers
    // rarely meet at the lock.
    std::atomic<std::uint64_t> Awaited{0};
    std::atomic<bool> Cancel{false};  // looked at after every piece and chunk
    bool Quit = false;
    PartsBoard Parts{Lock, WorkAdded, WorkDone, Cancel};
    std::vector<std::thread> Workers;
};

namespace {

bool SignalRaised() { return host::InterruptRaised() || host::EndRequested(); }

// Removes the item's file, if it made one, while its name still holds it,
// and lets go of its handles. Under the lock, with no worker at it.
void RemoveMadeAhead(AheadItem& item) {
    if (item.File != host::NoFile) {
        if (!item.GivenUp) host::RemoveFileAhead(item.Made->Handle, item.FileName, item.Identity);
        (void)host::Close(item.File);
    }
    item.File = host::NoFile;
    item.Made.reset();
    item.GivenUp = false;
}

// The workers' stop check: the work ahead is being thrown away.
StopCheck CancelCheck(AheadWork& work) {
    return {[](void* context) {
                return static_cast<AheadWork*>(context)->Cancel.load(std::memory_order_relaxed);
            },
            &work};
}

// Fills the file made for the item's entry, as the serial pass fills the
// file it creates: Ready, or Failed.
ItemState FillItem(AheadWork& work, ArchiveReader& reader, FileSink& sink, const AheadItem& item,
                   std::int64_t& size, std::int64_t& bytesRead) {
    const StopCheck stop = CancelCheck(work);
    sink.Attach(item.File);
    MoveArchive(reader, DataPosition(item.Entry));
    Status status;
    bytesRead = 0;
    if (item.Entry.FileId == EntryStored) {
        status = CopyBlocks(reader, sink, item.Entry.FileSize, stop);
        if (!status.Failed()) status = sink.Flush();
    } else {
        status = DecodeAhead(work.Parts, reader, sink, item.File, item.Entry.CompressedSize,
                             item.Entry.FileSize, bytesRead, stop);
    }
    if (!status.Failed() && host::FileSize(item.File, size) == 0) return ItemState::Ready;
    return ItemState::Failed;
}

std::size_t FirstWaiting(const AheadWork& work) {
    std::size_t i = 0;
    while (i < work.Dispatched && work.Items[i].State != ItemState::Waiting) ++i;
    return i;
}

// A worker tells the pass about the item it waits for once this many more
// of its run are done too (or the run ends).
constexpr std::uint64_t TellAfter = 15;

// Makes and fills the files of one run of items of one directory, all
// Working.
// Called and returning with the lock held; it is let go for the file
// system's work.
void WorkOnRun(AheadWork& work, std::unique_lock<std::mutex>& lock, ArchiveReader& reader,
               FileSink& sink, const std::vector<AheadItem*>& run) {
    // The fields of a Working item other than its file stay as they are.
    lock.unlock();
    host::FileHandle handle = host::NoFile;
    const host::DirectoryAhead opened =
        !sink.Usable() ? host::DirectoryAhead::Failed
                       : host::OpenDirectoryAhead(*run.front()->Directory, handle);
    std::shared_ptr<AheadDirectory> directory;
    if (opened == host::DirectoryAhead::Opened)
        directory = std::make_shared<AheadDirectory>(handle);
    // The outcomes not told yet: run[told, i).
    struct Outcome {
        ItemState State;
        std::int64_t Size;
        std::int64_t BytesRead;
    };
    std::vector<Outcome> outcomes(run.size());
    std::size_t told = 0;
    const auto tell = [&](std::size_t end) {
        lock.lock();
        for (; told < end; ++told) {
            AheadItem* item = run[told];
            // Thrown away meanwhile: the thrower removes what was made.
            item->State = work.Cancel.load(std::memory_order_relaxed) ? ItemState::Waiting
                                                                      : outcomes[told].State;
            item->Size = outcomes[told].Size;
            item->BytesRead = outcomes[told].BytesRead;
            --work.Working;
        }
        // The main thread waits for the front entry, or for no work.
        work.WorkDone.notify_all();
        lock.unlock();
    };
    for (std::size_t i = 0; i < run.size(); ++i) {
        AheadItem* item = run[i];
        ItemState state = ItemState::Failed;
        std::int64_t size = 0;
        std::int64_t bytesRead = 0;
        if (opened == host::DirectoryAhead::Refused) state = ItemState::Serial;
        if (directory && !work.Cancel.load(std::memory_order_relaxed)) {
            host::FileHandle file = host::NoFile;
            host::FileIdentity identity;
            const host::MadeAhead made =
                host::CreateFileAhead(directory->Handle, item->FileName, file, identity);
            if (made == host::MadeAhead::Taken) state = ItemState::Serial;
            if (made == host::MadeAhead::Made) {
                {
                    // In the table before a byte is written: from here on an
                    // earlier entry's serial path knows the file as one of ours.
                    std::lock_guard table(work.TableLock);
                    item->File = file;
                    item->Identity = identity;
                    item->Made = directory;
                }
                state = FillItem(work, reader, sink, *item, size, bytesRead);
            }
        }
        outcomes[i] = {state, size, bytesRead};
        // The pass waits for one of the items not told: told once a few
        // more are done, so that a pass faster than its workers is woken
        // for several entries at once, not for each.
        const std::uint64_t awaited = work.Awaited.load(std::memory_order_relaxed);
        if (work.Cancel.load(std::memory_order_relaxed) ||
            (run[told]->Number <= awaited && item->Number >= awaited + TellAfter))
            tell(i + 1);
    }
    if (told < run.size()) tell(run.size());
    lock.lock();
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
        // its turn anyway.
        if (TakePart(work.Parts, lock, reader)) continue;
        std::size_t at = FirstWaiting(work);
        if (at >= work.Dispatched) {
            work.WorkAdded.wait(lock);
            continue;
        }
        run.clear();
        // A run shares one directory: the entries of a block, less those
        // whose name holds a level of its own.
        const auto* directory = work.Items[at].Directory.get();
        while (at < work.Dispatched && run.size() < RunLength &&
               work.Items[at].State == ItemState::Waiting &&
               work.Items[at].Directory.get() == directory) {
            work.Items[at].State = ItemState::Working;
            run.push_back(&work.Items[at++]);
        }
        work.Working += run.size();
        WorkOnRun(work, lock, reader, sink, run);
    }
}

// Takes the front item off the queue, and its key off the keys held.
void PopFront(AheadWork& work) {
    auto held = work.KeysHeld.find(work.Items.front().Key);
    if (held != work.KeysHeld.end() && --held->second == 0) work.KeysHeld.erase(held);
    work.Items.pop_front();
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
        item.Entry = entry;
        item.Path = OutputPath(scout.Walk.Directory, entry.EntryName);
        std::string hostPath;
        if (!HostPathInsideTree(item.Path.View(), hostPath)) continue;
        if (text::NamesItsDirectory(hostPath)) continue;
        // The levels of a path that names a file are its directory's and
        // its last one; the entries of a block mostly share the directory.
        const std::size_t slash = hostPath.rfind('/');
        const std::string_view directory = slash == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(hostPath).substr(0, slash);
        if (!scout.Levels || directory != scout.Directory) {
            scout.Directory = directory;
            scout.Levels =
                std::make_shared<const std::vector<std::string>>(text::PathLevels(scout.Directory));
            std::string joined;
            for (const std::string& level : *scout.Levels) (joined += level) += '/';
            scout.Key = std::hash<std::string>{}(joined);
        }
        item.Directory = scout.Levels;
        item.FileName = hostPath.substr(slash == std::string::npos ? 0 : slash + 1);
        item.Key = scout.Key * 0x9E3779B97F4A7C15u ^ std::hash<std::string>{}(item.FileName);
        // Of two entries of one path in the window only the first is made
        // ahead: the later one replaces its file at its own turn. (Two paths
        // of one key are taken as one: the later entry takes the serial
        // path, which is right for either.)
        if (work.KeysHeld[item.Key]++ > 0) {
            item.Repeated = true;
            item.State = ItemState::Serial;
        }
        std::lock_guard lock(work.Lock);
        work.Items.push_back(std::move(item));
    }
}

// Lets the workers take the entries of the window, while the file system
// has room to spare for them. An entry larger than the window's bytes all
// alone takes the serial path: no work ahead would gain anything there, and
// the serial pass shows its file growing.
void OpenWindow(AheadWork& work) {
    std::uint64_t free = 0;
    if (host::FreeSpace(free) && free < work.SpaceWanted) return;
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

// Stops the workers where they are and removes every file made ahead (its
// space and descriptor free again); true when there was any. Under the lock.
bool DiscardAhead(AheadWork& work, std::unique_lock<std::mutex>& lock) {
    bool held = work.Working > 0;
    work.Dispatched = 0;
    work.Cancel.store(true, std::memory_order_relaxed);
    work.WorkDone.wait(lock, [&] { return work.Working == 0; });
    work.Cancel.store(false, std::memory_order_relaxed);
    for (AheadItem& item : work.Items) {
        held = held || item.File != host::NoFile;
        RemoveMadeAhead(item);
        item.State = item.Repeated ? ItemState::Serial : ItemState::Waiting;
    }
    return held;
}

// Throws every file ahead away and lets the entry numbered number go to the
// serial path; the window starts again from one entry after a pause.
void ThrowAwayAhead(AheadWork& work, std::uint64_t number) {
    std::unique_lock lock(work.Lock);
    DiscardAhead(work, lock);
    while (!work.Items.empty() && work.Items.front().Number <= number) PopFront(work);
    PlanThrow(work.Plan, number);
}

// A write of the run's own found the disk full: the files ahead give their
// room back, and the entries from the next one on take the serial path for
// a pause, as after any throw.
bool MakeRoomAhead(void* context) {
    AheadWork* work = static_cast<Ahead*>(context)->Work;
    if (work == nullptr) return false;
    std::unique_lock lock(work->Lock);
    const bool freed = DiscardAhead(*work, lock);
    if (!work->Items.empty()) PlanThrow(work->Plan, work->Items.front().Number);
    return freed;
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
    // Every file made for an entry not yet reported goes: the tree is the
    // one a run on one processor leaves here.
    for (AheadItem& item : work->Items) RemoveMadeAhead(item);
    work->Report->StopAhead = {};
    work->Report->Room = {};
    delete work;
}

// The serial path found a regular file at its name: true when it is one
// made ahead, whose entry then gives it up.
bool GiveUpFile(void* context, const host::FileIdentity& identity) {
    AheadWork* work = static_cast<Ahead*>(context)->Work;
    if (work == nullptr) return false;
    // The queue changes on this thread alone; the files of its items under
    // the table's lock.
    std::lock_guard table(work->TableLock);
    for (AheadItem& item : work->Items) {
        if (item.File == host::NoFile || item.GivenUp || !(item.Identity == identity)) continue;
        item.GivenUp = true;
        return true;
    }
    return false;
}

}  // namespace

Ahead::~Ahead() { StopWork(this); }

void StartAhead(Ahead& ahead, Channels& channels, Archive& archive, const ArchiveHeader& header,
                const DirectoryList& list) {
    // The pass itself keeps one processor busy with the names and the
    // report, so there is one worker fewer than processors; but on two
    // processors two workers: one beside the pass gained nothing there
    // (184 ms for 10,000 small files on ext4, 183 ms for the pass alone; a
    // worker's create and write cost it about what the whole entry costs the
    // pass), two took 131 ms. On one processor there is no gain at all.
    const unsigned processors = host::UsableProcessors();
    if (processors < 2) return;
    const unsigned workers = processors == 2 ? 2 : processors - 1;
    const std::size_t most = MostEntriesAhead(host::OpenFileLimit(), workers);
    if (most == 0 || !host::CanMakeFilesAhead()) return;
    auto* work = new AheadWork;
    work->Report = &channels;
    work->Source = &archive;
    work->Plan = StartPlan(most);
    work->SpaceWanted = 2 * static_cast<std::uint64_t>(AheadBytes) + 16 * 1024 * 1024;
    // As many parts in flight as workers: each holds a buffer of its decoded
    // bytes and, until they are let go, the pages of the file they went to
    // (two more took the peak of 64 MiB of text and programs from 13 MiB to
    // 24 MiB, for a few per cent of its time).
    work->Parts.MostInFlight = static_cast<std::size_t>(workers);
    AttachSource(work->Scout.Reader, archive.Reader.Source);
    StartTableWalk(work->Scout.Walk, header, list, ArchivePosition(archive.Reader));
    // Every descriptor the run may hold: the serial path's, a file and a
    // directory for each entry ahead, and each worker's reader.
    host::ReserveDescriptors(DescriptorsKept + 2 * most + 2 * workers);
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
    channels.Room = {MakeRoomAhead, &ahead};
    if (work->Workers.empty()) StopWork(&ahead);
}

host::FilesAhead FilesAheadOf(Ahead& ahead) { return {GiveUpFile, &ahead}; }

bool CommitAhead(Ahead& ahead, std::uint64_t number, const FileEntry& entry, const Name& path,
                 host::ReachedDirectories& reached, CommittedEntry& committed) {
    AheadWork* work = ahead.Work;
    if (work == nullptr) return false;
    if (InPause(work->Plan, number)) {
        // Nothing is outstanding: the last throw left no work ahead.
        std::lock_guard lock(work->Lock);
        while (!work->Items.empty() && work->Items.front().Number <= number) PopFront(*work);
        return false;
    }
    // The window opens again once half of it is reported: the workers are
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
        // Too large for the window, or no room for work ahead: nothing of
        // the queue was let go, so no file is ahead.
        PopFront(*work);
        return false;
    }
    if (item.State == ItemState::Waiting || item.State == ItemState::Working) {
        work->Awaited.store(number, std::memory_order_relaxed);
        while ((item.State == ItemState::Waiting || item.State == ItemState::Working) &&
               !SignalRaised())
            work->WorkDone.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (SignalRaised() || item.State == ItemState::Failed) {
        lock.unlock();
        ThrowAwayAhead(*work, number);
        return false;
    }
    if (item.State == ItemState::Serial || item.GivenUp) {
        // A name taken before the run, an earlier entry of the same path, a
        // directory where no file is made ahead, or a file an earlier entry
        // replaced: the serial path meets the name as one processor does.
        RemoveMadeAhead(item);
        PopFront(*work);
        --work->Dispatched;
        return false;
    }
    const host::FileHandle file = item.File;
    const host::FileIdentity identity = item.Identity;
    const std::shared_ptr<AheadDirectory> made = std::move(item.Made);
    const std::shared_ptr<const std::vector<std::string>> levels = std::move(item.Directory);
    const std::string name = std::move(item.FileName);
    committed.Size = item.Size;
    committed.BytesRead = item.BytesRead;
    PopFront(*work);
    --work->Dispatched;
    lock.unlock();
    // Accepted only where the serial path reaches the name, with its
    // checks, and finds that very file there.
    if (!host::NameHoldsFile(*levels, name, reached, identity)) {
        host::RemoveFileAhead(made->Handle, name, identity);
        (void)host::Close(file);
        ThrowAwayAhead(*work, number);
        return false;
    }
    committed.File = file;
    PlanCommit(work->Plan);
    return true;
}

}  // namespace kalderex
