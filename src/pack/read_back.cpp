/*
 * Proves a new archive by reading it again beside what was meant to go in. The record source
 * drives CheckingSink, which takes one step in the archive's own tables for each record it is
 * given and compares the two. Pieces of entry data go on to PieceChecks, which queues them as jobs
 * for the workers and takes their outcomes back in the order queued. CheckArchive then queues the
 * copied region on the same PieceChecks and collects what is left. CheckAndCommit puts this check
 * between the sync and the rename, so a difference stops the run before the commit.
 */
#include "pack/read_back.h"

#include <deque>
#include <memory>

#include "format/decode.h"
#include "format/table_walk.h"
#include "pack/archive_read.h"
#include "pack/listing.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

const std::string Fails = "the new archive does not read back: ";

std::string Position(std::uint64_t position) {
    return FormatInteger(static_cast<std::int64_t>(position));
}

// FileOffset is among the fields, so an entry whose data lies elsewhere is refused before any of
// its pieces is read.
bool SameFields(const FileEntry& a, const FileEntry& b) {
    return a.EntryName == b.EntryName && a.FileId == b.FileId && a.FileOffset == b.FileOffset &&
           a.FileSize == b.FileSize && a.CompressedSize == b.CompressedSize;
}

// What a worker keeps for the checks it makes: a reader of the archive and
// a sink for what a piece decodes to.
struct Checker {
    // Made at the worker's first compressed piece and kept for its later ones; null until then.
    // Only the worker with this checker's index touches it, so no lock is needed.
    std::unique_ptr<ArchiveReader> Reader;
    std::unique_ptr<ContentSink> Sink;
    std::string Bytes;
};

// One piece checked by a worker: a data area's, or one copied from the
// original.
struct Job {
    PieceCheck Check;
    bool Copied = false;
    std::string Path;  // the entry's, shown, for a data area's piece
    // Starts false, so a check that returns early counts as failed. The worker writes it, and the
    // caller's thread reads it only after WaitNext has returned for that task.
    bool Good = false;
    std::string Failure;
};

// The checks of the pieces, run on the workers a few at a time, their
// outcomes taken in order: the first failure in the archive's order is the
// one told.
class PieceChecks {
public:
    // One checker for each worker number; the vector never grows, so the references handed to
    // running tasks hold.
    PieceChecks(host::FileHandle file, Workers& workers, Progress& progress)
        : file_(file), workers_(workers), progress_(progress), checkers_(workers.Count()) {}
    // After an early failure, queued tasks still point at this object, its checkers and their
    // jobs. Each must have run before the members go; their outcomes are dropped.
    ~PieceChecks() {
        while (!inFlight_.empty()) {
            workers_.WaitNext();
            inFlight_.pop_front();
        }
    }

    // False tells of an earlier piece that failed, and the new one is then not queued. The new
    // piece's own outcome comes from a later Add or from Finish.
    bool Add(const PieceCheck& check, bool copied, std::string path, std::string& failure) {
        // Bounds the jobs and the bytes in flight: four workers may have 256 jobs or 16 MiB of
        // work. The test comes before the piece is added, so the last one may go past the limit in
        // bytes.
        while (inFlight_.size() >= 64 * workers_.Count() ||
               inFlightWork_ >= (std::size_t{4} << 20) * workers_.Count()) {
            if (!TakeOne(failure)) return false;
        }
        auto job = std::make_unique<Job>();
        job->Check = check;
        job->Copied = copied;
        job->Path = std::move(path);
        // Reading and decoding cost about as much as the bytes.
        const std::size_t work = check.Length + static_cast<std::size_t>(check.Content.Count);
        inFlightWork_ += work;
        Job* piece = job.get();
        // The task holds a plain pointer because a std::function must be copyable, which a
        // captured unique_ptr would prevent. The job stays at its heap address when its owner
        // moves into the queue.
        workers_.Submit([this, piece](unsigned worker) { Run(*piece, checkers_[worker]); }, work);
        inFlight_.push_back(std::move(job));
        return true;
    }

    // Needed after the last Add: outcomes still in flight are otherwise never looked at.
    bool Finish(std::string& failure) {
        while (!inFlight_.empty()) {
            if (!TakeOne(failure)) return false;
        }
        return true;
    }

private:
    // Runs on a worker, several at once, so it changes nothing but its own job and checker.
    void Run(Job& job, Checker& checker) {
        const PieceCheck& check = job.Check;
        Digest content;
        if (check.Compressed) {
            if (!checker.Reader) {
                checker.Reader = std::make_unique<ArchiveReader>();
                AttachFileSource(*checker.Reader, file_);
                checker.Sink = std::make_unique<ContentSink>();
            }
            checker.Sink->Start(nullptr);
            MoveArchive(*checker.Reader, check.At);
            std::int64_t bytesRead = 0;
            const Status status = DecodeCompressed(
                *checker.Reader, *checker.Sink, static_cast<std::int32_t>(check.Length), bytesRead);
            // The decoder must use up the piece exactly: if it stops after 900 of 1000 bytes, the
            // piece fails whatever came out.
            if (status.Failed() || bytesRead != static_cast<std::int64_t>(check.Length)) return;
            content = checker.Sink->Result().Content;
        } else {
            checker.Bytes.resize(check.Length);
            std::size_t got = 0;
            if (host::ReadAt(file_, checker.Bytes.data(), check.Length, check.At, got) != 0 ||
                got != check.Length)
                return;
            // The resize above made the buffer exactly as long as this piece, so nothing left from
            // a longer one gets into the digest.
            content = DigestOf(checker.Bytes);
        }
        job.Good = content == check.Content;
    }

    // WaitNext waits for the oldest task, which is the front job only as long as nobody else has
    // tasks pending on these workers.
    bool TakeOne(std::string& failure) {
        workers_.WaitNext();
        std::unique_ptr<Job> job = std::move(inFlight_.front());
        inFlight_.pop_front();
        // Must be the same sum that Add put in; the count is unsigned and would wrap if more were
        // taken off.
        inFlightWork_ -= job->Check.Length + static_cast<std::size_t>(job->Check.Content.Count);
        progress_.Advance(job->Check.Length);
        if (job->Good) return true;
        failure = Fails + (job->Copied ? "its bytes at position " + Position(job->Check.At) +
                                             " are not the original's"
                                       : "entry " + job->Path + " does not decode to its file");
        return false;
    }

    host::FileHandle file_;
    Workers& workers_;
    Progress& progress_;
    std::vector<Checker> checkers_;
    std::deque<std::unique_ptr<Job>> inFlight_;
    std::size_t inFlightWork_ = 0;
};

// The sink that reads the archive's tables in step with the records meant
// to be in them.
class CheckingSink final : public TableSink {
public:
    CheckingSink(host::FileHandle file, PieceChecks& checks)
        : file_(file), walk_(std::make_unique<ArchiveWalk>()), checks_(checks) {}

    // Has to be the first call: it starts the walk that the other methods step through and finds
    // the first directory name.
    bool Header(const ArchiveHeader& header, std::string& failure) override {
        std::string why;
        if (!StartWalk(*walk_, file_, why)) {
            failure = Fails + why;
            return false;
        }
        const ArchiveHeader& read = walk_->Tables.Header;
        if (read.DirectoryCount != header.DirectoryCount ||
            read.HeaderInfo1 != header.HeaderInfo1 || read.HeaderInfo2 != header.HeaderInfo2 ||
            read.HeaderInfo3 != header.HeaderInfo3) {
            failure = Fails + "its header differs";
            return false;
        }
        nextName_ = walk_->Tables.Names.Head;
        return true;
    }

    // A null nextName_ means that the archive has run out of names before the source; too many
    // names in the archive show up in NamesDone.
    bool DirectoryName(std::string_view name, std::string& failure) override {
        if (nextName_ == nullptr || NodeName(nextName_) != name) {
            failure = Fails + "the directory name " + ShownDosText(name) + " differs";
            return false;
        }
        nextName_ = NextNode(nextName_);
        return true;
    }

    // The names must be used up before the first block; for later blocks that test passes at once,
    // as nextName_ stays null.
    bool Block(const BlockHeader& block, std::string& failure) override {
        if (!NamesDone(failure) || !Step(TableStep::Block, failure)) return false;
        const BlockHeader& read = walk_->Tables.Walk.Block;
        if (read.FileCount != block.FileCount || read.BlockInfo1 != block.BlockInfo1 ||
            read.BlockInfo2 != block.BlockInfo2 || read.BlockInfo3 != block.BlockInfo3) {
            failure = Fails + "the block of directory " +
                      ShownDosText(walk_->Tables.Walk.Directory.View()) + " differs";
            return false;
        }
        return true;
    }

    bool Entry(const FileEntry& entry, std::span<const PieceCheck> checks,
               std::string& failure) override {
        if (!Step(TableStep::Entry, failure)) return false;
        const FileEntry& read = walk_->Tables.Walk.Entry;
        const std::string path = ShownDosText(EntryPath(*walk_).View());
        if (!SameFields(read, entry)) {
            failure = Fails + "the fields of entry " + path + " differ";
            return false;
        }
        // Without checks only the fields are compared; no data is read for the entry here.
        if (checks.empty()) return true;
        // The pieces lie back to back where the fields say, and add up to
        // what they say: kalderex reads exactly them.
        std::uint64_t at = DataPosition(read);
        std::uint64_t length = 0;
        std::uint64_t content = 0;
        bool placed = true;
        // For a compressed entry of CompressedSize 1500 and FileSize 5000, pieces of 1000 and 500
        // bytes must lie at the data position and 1000 bytes after it, and their contents must add
        // up to 5000. One misplaced piece leaves placed false for good.
        for (const PieceCheck& check : checks) {
            placed =
                placed && check.At == at && check.Compressed == (read.FileId == EntryCompressed);
            at += check.Length;
            length += check.Length;
            content += check.Content.Count;
        }
        const std::int32_t size =
            read.FileId == EntryCompressed ? read.CompressedSize : read.FileSize;
        // A negative size turns into a huge unsigned number here, so it cannot match the sum of
        // the pieces.
        if (!placed || length != static_cast<std::uint64_t>(size) ||
            content != static_cast<std::uint64_t>(read.FileSize)) {
            failure = Fails + "the data of entry " + path + " is not where its fields say";
            return false;
        }
        for (const PieceCheck& check : checks) {
            if (!checks_.Add(check, false, path, failure)) return false;
        }
        return true;
    }

    // Catches what the archive holds beyond the last record given, for which the source makes no
    // call. The names are tested again for an archive without blocks.
    bool Finish(std::string& failure) {
        return NamesDone(failure) && Step(TableStep::End, failure);
    }

private:
    // Every name read was one meant.
    bool NamesDone(std::string& failure) {
        if (nextName_ == nullptr) return true;
        failure = Fails + "it holds another number of directory names";
        return false;
    }

    bool Step(TableStep meant, std::string& failure) {
        TableStep step = TableStep::End;
        const Status status = NextTableStep(walk_->Tables.Walk, walk_->Reader, step);
        if (status.Failed()) {
            failure = Fails + TableFailure(status);
            return false;
        }
        // Where either side is at its end, whole records are missing or left over. Otherwise a
        // block met an entry, so one block has more or fewer entries than meant.
        if (step == meant) return true;
        failure = Fails + "it holds another number of " +
                  (step == TableStep::End || meant == TableStep::End ? "records" : "entries");
        return false;
    }

    host::FileHandle file_;
    std::unique_ptr<ArchiveWalk> walk_;
    PieceChecks& checks_;
    const DirectoryNode* nextName_ = nullptr;
};

}  // namespace

bool CheckArchive(host::FileHandle file, const TableSource& source, const CopiedRegion& copied,
                  Workers& workers, Progress& progress, std::string& failure) {
    // Declared outside the sink's scope because the sink refers to it and its jobs run on after
    // the tables are done.
    PieceChecks checks(file, workers, progress);
    {
        CheckingSink sink(file, checks);
        if (!source(sink, failure) || !sink.Finish(failure)) return false;
    }
    // Pieces needs one digest for each CopiedPiece begun: a region of 2.5 MiB has three, the last
    // at 2 MiB with 512 KiB left. An empty region has none and is passed over.
    for (std::size_t i = 0; i < copied.Pieces.size(); ++i) {
        const std::uint64_t at = i * CopiedPiece;
        const std::uint64_t length =
            copied.Length - at < CopiedPiece ? copied.Length - at : CopiedPiece;
        // Marked as not compressed whatever the region holds: its bytes are compared as they lie
        // in the file, without decoding.
        const PieceCheck check{copied.At + at, static_cast<std::uint32_t>(length), false,
                               copied.Pieces[i]};
        if (!checks.Add(check, true, "", failure)) return false;
    }
    return checks.Finish(failure);
}

// The order matters: sync, then check, then commit, each only when the one before succeeded, and
// all on the same open archive.
bool CheckAndCommit(NewArchive& archive, const TableSource& source, const CopiedRegion& copied,
                    Workers& workers, Progress& progress, std::string& failure) {
    if (!archive.Sync(failure) ||
        !CheckArchive(archive.File(), source, copied, workers, progress, failure))
        return false;
    // Nothing after the rename may need memory: the line of progress goes
    // before it.
    progress.Erase();
    return archive.Commit(failure);
}

}  // namespace kalderex::pack
