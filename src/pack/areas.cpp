#include "pack/areas.h"

#include <algorithm>
#include <span>

#include "format/encode.h"
#include "pack/folder_file.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

// The workers hold a segment and a half's bytes each at a time, with their
// results waiting: enough that no worker waits long for the others, few
// enough that memory stays below the workers' working sets and the
// streams; and, for small files, at most so many files each.
constexpr std::size_t WorkPerWorker = EncodeSegmentSize + EncodeSegmentSize / 2;
constexpr std::size_t FilesPerWorker = 64;
// Notes wait behind an area for at most this many.
constexpr std::size_t MostItems = 4096;

std::string PastLimit(const FolderFile& file) {
    return "the archive would pass 2^31 - 1 bytes at " + ShownRelative(file.Relative);
}

bool Fits(std::uint64_t end) { return end <= static_cast<std::uint64_t>(LargestEntry); }

}  // namespace

// One segment of a file, read, digested and encoded by a worker; or, for a
// file whose chunk stream lost to its bytes, read again and written as
// stored bytes over the stream.
struct AreaWriter::Segment {
    Item* Owner = nullptr;
    // The file, open for every segment of a large one; for a small one, of
    // one segment at most, opened by the worker that reads it (so that a
    // folder of many small files holds few open at a time).
    std::shared_ptr<FolderFileReader> File;
    const FolderFile* Small = nullptr;
    std::int64_t FileSize = 0;  // of a small file, as the worker opened it
    std::uint64_t Number = 0;
    std::size_t Work = 0;  // its bytes
    bool Last = false;
    bool Encode = false;
    bool Rewrite = false;
    std::uint64_t RewriteAt = 0;
    Digest Expected;  // of a rewrite: the bytes read the first time
    // What the worker found.
    std::string Input;
    std::vector<unsigned char> Stream;
    Digest Content;
    text::Utf8Scan Text;
    std::string Failure;
};

// An area, or a note, in the order given.
struct AreaWriter::Item {
    bool IsNote = false;
    Noted Note;
    Placed Place;
    AreaJob Job;
    std::shared_ptr<FolderFileReader> File;  // a large file's, open for its segments
    std::int64_t FileSize = 0;
    std::uint64_t Segments = 0;
    std::uint64_t Taken = 0;
    bool Started = false;
    bool StoredInstead = false;  // the chunk stream would pass the limit
    bool Done = false;
    Area Result;
};

AreaWriter::AreaWriter(const host::Folder& folder, Workers& workers, NewArchive& archive,
                       std::uint64_t end, Progress& progress)
    : folder_(folder), workers_(workers), archive_(archive), progress_(progress), end_(end) {
    mostWork_ = WorkPerWorker * workers.Count();
    mostInFlight_ = FilesPerWorker * workers.Count();
}

AreaWriter::~AreaWriter() {
    // The workers may still hold segments of a run that failed.
    while (!inFlight_.empty()) {
        workers_.WaitNext();
        inFlight_.pop_front();
    }
}

// What a worker does with a segment: reads it, digests it and encodes it,
// or writes it where the chunk stream lost to it.
void AreaWriter::Run(Segment& work, NewArchive& archive, const host::Folder& folder) {
    FolderFileReader own;
    const FolderFileReader* file = work.File.get();
    if (work.Small != nullptr) {
        if (!own.Open(folder, *work.Small, work.Failure)) return;
        // Grown past one segment since the walk listed it.
        if (own.Size() > static_cast<std::int64_t>(EncodeSegmentSize)) {
            work.Failure = ChangedWhileRead(own.Shown());
            return;
        }
        work.FileSize = own.Size();
        file = &own;
    }
    if (!file->ReadSegment(work.Number, work.Input, work.Failure)) return;
    work.Content = DigestOf(work.Input);
    if (work.Rewrite) {
        if (!(work.Content == work.Expected)) {
            work.Failure = ChangedWhileRead(file->Shown());
        } else {
            (void)archive.Write(work.Input, work.RewriteAt, work.Failure);
        }
        std::string().swap(work.Input);
        return;
    }
    work.Text = text::ScanUtf8(work.Input);
    if (work.Encode) {
        work.Stream.reserve(work.Input.size() + work.Input.size() / 16 + 16);
        EncodeSegment(
            std::span(reinterpret_cast<const unsigned char*>(work.Input.data()), work.Input.size()),
            work.Stream);
        std::string().swap(work.Input);
    }
}

bool AreaWriter::Fail(const std::string& failure) {
    if (failure_.empty()) failure_ = failure;
    return false;
}

bool AreaWriter::Submit(std::unique_ptr<Segment> segment) {
    while ((inFlight_.size() >= mostInFlight_ || inFlightWork_ >= mostWork_) && failure_.empty()) {
        if (!TakeOne()) return false;
    }
    if (!failure_.empty()) return false;
    Hand(std::move(segment));
    return true;
}

void AreaWriter::Hand(std::unique_ptr<Segment> segment) {
    Segment* work = segment.get();
    NewArchive* archive = &archive_;
    const host::Folder* folder = &folder_;
    inFlightWork_ += segment->Work;
    workers_.Submit([work, archive, folder](unsigned) { Run(*work, *archive, *folder); },
                    segment->Work);
    inFlight_.push_back(std::move(segment));
}

bool AreaWriter::Add(const AreaJob& job, Placed placed) {
    if (!failure_.empty()) return false;
    auto item = std::make_unique<Item>();
    item->Place = std::move(placed);
    item->Job = job;
    Item* owner = item.get();
    // A link followed beneath the folder was listed without the size of
    // what it leads to.
    if (job.File->Text == nullptr && !job.File->ThroughLink &&
        job.File->Size <= EncodeSegmentSize) {
        // One segment at most, as the walk listed it: its worker opens it.
        item->Segments = 1;
        items_.push_back(std::move(item));
        auto segment = std::make_unique<Segment>();
        segment->Owner = owner;
        segment->Small = job.File;
        segment->Last = true;
        segment->Encode = job.Kind != AreaKind::Stored;
        segment->Work = static_cast<std::size_t>(job.File->Size);
        return Submit(std::move(segment)) && FlushDone();
    }
    item->File = std::make_shared<FolderFileReader>();
    std::string failure;
    if (!item->File->Open(folder_, *job.File, failure)) return Fail(failure);
    item->FileSize = item->File->Size();
    item->Segments = item->File->Segments();
    items_.push_back(std::move(item));
    for (std::uint64_t k = 0; k < owner->Segments; ++k) {
        auto segment = std::make_unique<Segment>();
        segment->Owner = owner;
        segment->File = owner->File;
        segment->Number = k;
        segment->Last = k + 1 == owner->Segments;
        segment->Encode = job.Kind != AreaKind::Stored;
        const auto size = static_cast<std::uint64_t>(owner->FileSize);
        segment->Work = static_cast<std::size_t>(
            std::min<std::uint64_t>(EncodeSegmentSize, size - k * EncodeSegmentSize));
        if (!Submit(std::move(segment))) return false;
    }
    return FlushDone();
}

bool AreaWriter::Note(Noted noted) {
    if (!failure_.empty()) return false;
    auto item = std::make_unique<Item>();
    item->IsNote = true;
    item->Note = std::move(noted);
    items_.push_back(std::move(item));
    while (items_.size() > MostItems && !inFlight_.empty()) {
        if (!TakeOne()) return false;
    }
    return FlushDone();
}

bool AreaWriter::Finish() {
    while (!inFlight_.empty()) {
        if (!TakeOne()) return false;
    }
    return FlushDone() && failure_.empty();
}

bool AreaWriter::TakeOne() {
    workers_.WaitNext();
    std::unique_ptr<Segment> segment = std::move(inFlight_.front());
    inFlight_.pop_front();
    inFlightWork_ -= segment->Work;
    if (!failure_.empty()) return false;
    return FlushDone() && Take(*segment) && FlushDone();
}

// Every item before the segment's owner is a note or a finished area: they
// went out before (FlushDone), so the owner's area starts at end_.
bool AreaWriter::Take(Segment& segment) {
    if (!segment.Failure.empty()) return Fail(segment.Failure);
    if (segment.Rewrite) return true;
    Item& item = *segment.Owner;
    if (segment.Small != nullptr) item.FileSize = segment.FileSize;
    const AreaJob& job = item.Job;
    Area& area = item.Result;
    const auto fileSize = static_cast<std::uint64_t>(item.FileSize);
    if (!item.Started) {
        item.Started = true;
        area.FileId = job.Kind == AreaKind::Stored ? EntryStored : EntryCompressed;
        area.Offset = end_;
        area.FileSize = static_cast<std::int32_t>(fileSize);
        area.FirstCheck = checks_.size();
    }
    area.Text = text::JoinUtf8(area.Text, segment.Text);
    std::string_view bytes = segment.Input;
    if (job.Kind != AreaKind::Stored) {
        bytes = std::string_view(reinterpret_cast<const char*>(segment.Stream.data()),
                                 segment.Stream.size());
        if (!item.StoredInstead && !Fits(area.Offset + area.Size + bytes.size())) {
            // The stream is longer than the file by now: stored, if the
            // file fits.
            if (job.Kind == AreaKind::Compressed || !Fits(area.Offset + fileSize))
                return Fail(PastLimit(*job.File));
            item.StoredInstead = true;
        }
        if (item.StoredInstead) bytes = {};
    } else if (!Fits(area.Offset + fileSize)) {
        return Fail(PastLimit(*job.File));
    }
    std::string failure;
    if (!archive_.Write(bytes, area.Offset + area.Size, failure)) return Fail(failure);
    checks_.push_back({area.Offset + area.Size, static_cast<std::uint32_t>(bytes.size()),
                       job.Kind != AreaKind::Stored, segment.Content});
    area.Size += bytes.size();
    ++area.Checks;
    ++item.Taken;
    progress_.Advance(segment.Content.Count, segment.Last ? 1 : 0);
    if (segment.Last) return FinishArea(item);
    return true;
}

bool AreaWriter::FinishArea(Item& item) {
    Area& area = item.Result;
    const auto fileSize = static_cast<std::uint64_t>(item.FileSize);
    if (!item.Started) {
        // An empty file: nothing was read.
        item.Started = true;
        area.FileId = item.Job.Kind == AreaKind::Stored ? EntryStored : EntryCompressed;
        area.Offset = end_;
        area.FirstCheck = checks_.size();
        progress_.Advance(0, 1);
    }
    if (item.Job.Kind == AreaKind::Smaller && (item.StoredInstead || area.Size >= fileSize)) {
        // Stored, over the stream that was not smaller: the file read again,
        // and its bytes must be the ones the stream was made of.
        area.FileId = EntryStored;
        area.Size = fileSize;
        std::uint64_t at = area.Offset;
        for (std::size_t i = 0; i < area.Checks; ++i) {
            PieceCheck& check = checks_[area.FirstCheck + i];
            check.At = at;
            check.Length = static_cast<std::uint32_t>(check.Content.Count);
            check.Compressed = false;
            at += check.Length;
            auto segment = std::make_unique<Segment>();
            segment->File = item.File;
            if (!item.File) segment->Small = item.Job.File;
            segment->Number = i;
            segment->Rewrite = true;
            segment->RewriteAt = check.At;
            segment->Expected = check.Content;
            segment->Work = check.Length;
            // Past the limit of segments a worker holds: a rewrite holds no
            // memory until it runs.
            Hand(std::move(segment));
        }
    }
    end_ = area.Offset + area.Size;
    item.Done = true;
    return true;
}

bool AreaWriter::FlushDone() {
    while (!items_.empty() && failure_.empty()) {
        Item& item = *items_.front();
        if (item.IsNote) {
            std::string failure;
            if (!item.Note(failure)) return Fail(failure);
        } else {
            if (!item.Done && item.Segments == 0) FinishArea(item);
            if (!item.Done) return true;
            std::string failure;
            if (!item.Place(item.Result, failure)) return Fail(failure);
        }
        items_.pop_front();
    }
    return failure_.empty();
}

}  // namespace kalderex::pack
