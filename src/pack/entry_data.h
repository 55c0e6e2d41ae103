// Reading the data of an archive's entries as kalderex reads it, on the
// workers: a stored entry a piece at a time, a small compressed one whole
// by one worker, a large one cut at its chunks into runs that decode on
// their own. Each entry tells, in the order given, where its data ends and
// that it is whole, and where asked its content's CRC-32 and what kind of
// text it is, and whether it equals a file of the folder.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"
#include "format/name.h"
#include "host/files.h"
#include "host/folder.h"
#include "pack/archive_read.h"
#include "pack/folder_scan.h"
#include "pack/progress.h"
#include "pack/workers.h"

namespace kalderex::pack {

struct EntryAsk {
    // The content itself (the file compared with, the CRC-32 or the text
    // asked for need it); without, only where the data ends, and that it is
    // there: a stored entry's bytes inside the archive, a compressed entry's
    // chunk headers read.
    bool Decode = false;
    const FolderFile* Compare = nullptr;
    ContentAsked Content;
};

struct EntryRead {
    // Where the reader keeps going past data at fault: what is wrong with
    // it, as kalderex would meet it ("its data at position P runs past the
    // end of the archive at position Q"); empty for data that reads whole.
    std::string Fault;
    std::uint64_t ReadEnd = 0;  // one past the last archive byte the data takes
    std::uint64_t Size = 0;     // of the content, when decoded
    bool Same = false;          // the content equals the file compared with
    std::uint32_t Crc = 0;
    text::Utf8Scan Text;
};

class EntryReader {
public:
    // The entry's outcome, handed back in the order given; false (with the
    // reason) stops the reading.
    using Done = std::function<bool(const EntryRead& read, std::string& failure)>;

    // The archive and its size; the folder whose files entries are compared
    // with (none when no entry is).
    // With keepGoing, data at fault is told to the entry's Done (Fault)
    // and the reading goes on.
    EntryReader(host::FileHandle archive, std::uint64_t archiveSize, const host::Folder* folder,
                Workers& workers, Progress& progress, bool keepGoing = false);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Reads the entry, a stored or compressed one. False once anything has
    // failed: data that kalderex could not read whole (the failure names the
    // entry and the position, as kalderex meets it), a file compared with
    // that cannot be read, or a Done that gave false.
    bool Add(const FileEntry& fields, const Name& path, const EntryAsk& ask, Done done);
    // A Done in its place among the entries', with nothing read.
    bool Note(Done done);
    bool Finish();
    const std::string& Failure() const { return failure_; }
    // The failure is the archive's data (not a file compared with).
    bool DataFailed() const { return dataFailed_; }

private:
    struct Item;
    struct Task;
    struct Worker;
    bool Fail(const std::string& failure);
    bool Submit(std::unique_ptr<Task> task);
    void Hand(std::unique_ptr<Task> task);
    bool TakeOne();
    bool FlushDone();
    bool Whole(Item& item, const FileEntry& fields, const Name& path, const EntryAsk& ask);
    bool ExactFailure(Item& item);
    void CompareGroups(Item& item);
    void Run(Task& task, Worker& worker);

    host::FileHandle archive_;
    std::uint64_t archiveSize_;
    const host::Folder* folder_;
    Workers& workers_;
    Progress& progress_;
    std::unique_ptr<ArchiveWalk> own_;  // the reader of the caller's thread
    std::unique_ptr<ContentSink> ownSink_;
    std::vector<Worker> workerState_;
    std::deque<std::unique_ptr<Task>> inFlight_;
    std::size_t inFlightWork_ = 0;
    std::deque<std::unique_ptr<Item>> items_;
    std::string failure_;
    bool dataFailed_ = false;
    bool keepGoing_ = false;
};

}  // namespace kalderex::pack
