// The data areas that files of the folder become, written into the new
// archive back to back in the order they are given: every file read in
// whole encoder segments, each segment read, digested and encoded by one
// of the workers, the results written in order by the caller's thread. Each
// area leaves the checks that the read-back makes of it, a piece of stored
// bytes or of whole chunks at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/layout.h"
#include "host/folder.h"
#include "pack/digest.h"
#include "pack/folder_scan.h"
#include "pack/new_archive.h"
#include "pack/progress.h"
#include "pack/workers.h"
#include "text/utf8_scan.h"

namespace kalderex::pack {

enum class AreaKind {
    Stored,      // the file's bytes
    Compressed,  // a chunk stream
    Smaller,     // a chunk stream when it is smaller than the file, else stored
};

struct AreaJob {
    const FolderFile* File = nullptr;
    AreaKind Kind = AreaKind::Smaller;
};

// A piece of a data area as the read-back checks it: stored bytes, or a
// chunk stream of whole chunks that decodes on its own, and the digest of
// what it holds or decodes to (its Count the decoded bytes).
struct PieceCheck {
    std::uint64_t At = 0;
    std::uint32_t Length = 0;
    bool Compressed = false;
    Digest Content;
};

struct Area {
    std::int32_t FileId = EntryStored;
    std::uint64_t Offset = 0;  // where the data area starts in the archive
    std::uint64_t Size = 0;    // its bytes
    std::int32_t FileSize = 0;
    // Its checks: [FirstCheck, FirstCheck + Checks) of the writer's list.
    std::size_t FirstCheck = 0;
    std::size_t Checks = 0;
    text::Utf8Scan Text;  // of the file's bytes
};

// Writes areas from a position on. Each area, and each note, is handed to
// the caller's function in the order given, once every area before it is
// written: an entry's line goes out when its data is in the archive, in the
// order of the archive. Memory stays bounded by the workers, whatever the
// size of a file. The archive may hold bytes behind End() afterwards (a
// chunk stream that lost to the stored bytes), to be cut off.
class AreaWriter {
public:
    using Placed = std::function<bool(const Area& area, std::string& failure)>;
    using Noted = std::function<bool(std::string& failure)>;

    AreaWriter(const host::Folder& folder, Workers& workers, NewArchive& archive, std::uint64_t end,
               Progress& progress);
    ~AreaWriter();
    AreaWriter(const AreaWriter&) = delete;
    AreaWriter& operator=(const AreaWriter&) = delete;

    // Each is false once anything has failed: a file that cannot be read, an
    // area that would end past 2^31 - 1 (the failure names the file), a
    // failed write, or a function of the caller's that gave false.
    bool Add(const AreaJob& job, Placed placed);
    bool Note(Noted noted);
    // Waits for everything given.
    bool Finish();

    const std::string& Failure() const { return failure_; }
    std::uint64_t End() const { return end_; }
    // The checks of every area placed, in order.
    const std::vector<PieceCheck>& Checks() const { return checks_; }

private:
    struct Segment;
    struct Item;
    static void Run(Segment& work, NewArchive& archive, const host::Folder& folder);
    bool Submit(std::unique_ptr<Segment> segment);
    void Hand(std::unique_ptr<Segment> segment);
    bool TakeOne();
    bool Take(Segment& segment);
    bool FinishArea(Item& item);
    bool FlushDone();
    bool Fail(const std::string& failure);

    const host::Folder& folder_;
    Workers& workers_;
    NewArchive& archive_;
    Progress& progress_;
    std::uint64_t end_ = 0;
    std::size_t mostInFlight_ = 2;  // segments
    std::size_t mostWork_ = 0;      // their bytes
    std::size_t inFlightWork_ = 0;
    std::deque<std::unique_ptr<Segment>> inFlight_;  // in the workers' order
    std::deque<std::unique_ptr<Item>> items_;        // areas and notes not yet handed back
    std::vector<PieceCheck> checks_;
    std::string failure_;
};

}  // namespace kalderex::pack
