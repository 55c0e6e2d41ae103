#include "pack/entry_data.h"

#include <cstring>
#include <span>

#include "format/chunk_scan.h"
#include "format/decode.h"
#include "pack/crc32.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

// A stored entry is read and compared this much at a time.
constexpr std::uint64_t StoredPiece = 256 * 1024;
// A compressed entry of more stream than this is cut into runs of chunks
// of about RunBytes of stream each.
constexpr std::int32_t LargeStream = 4 * 1024 * 1024;
constexpr std::uint64_t RunBytes = 1024 * 1024;
// Entries wait behind one still read for at most this many.
constexpr std::size_t MostItems = 4096;
// The work a worker holds at a time, in bytes read or decoded, and in
// tasks.
constexpr std::size_t WorkPerWorker = 4 * 1024 * 1024;
constexpr std::size_t TasksPerWorker = 64;

}  // namespace

struct EntryReader::Worker {
    std::unique_ptr<ArchiveReader> Reader;
    std::unique_ptr<ContentSink> Sink;
    std::string Bytes;
    std::string FileBytes;
};

struct EntryReader::Item {
    Done OnDone;
    EntryRead Read;
    FileEntry Fields;
    Name Path;
    EntryAsk Ask;
    ContentAsked Asked;
    bool Compared = false;  // a file is compared with
    bool Differs = false;   // the content is not the file's
    std::size_t Outstanding = 0;
    std::shared_ptr<FolderFileReader> File;
    // A large compressed entry: its chunks, and what each run decoded to.
    std::vector<ChunkPlace> Chunks;
    std::vector<Digest> Runs;
    std::size_t RunsLeft = 0;
    bool Faulted = false;  // its data is at fault: what its tasks found is passed over
};

struct EntryReader::Task {
    enum class Kind { StoredPiece, StoredWhole, Whole, Run, FileRun };
    Kind What = Kind::StoredPiece;
    Item* Owner = nullptr;
    // A stored piece: the archive's bytes at At, the file's at FileAt. A
    // file run: the file's bytes at FileAt, to equal Expected.
    std::uint64_t At = 0;
    std::uint64_t FileAt = 0;
    std::uint64_t Length = 0;
    bool Compare = false;
    // A run: its chunks; its number among the entry's runs.
    std::size_t FirstChunk = 0;
    std::size_t ChunkCount = 0;
    std::size_t Index = 0;
    // A whole entry, and the file it is compared with: open already, or to
    // be opened by the worker (a small entry's, so that few are open at a
    // time).
    FileEntry Fields;
    Name Path;
    const FolderFileReader* CompareWith = nullptr;
    const FolderFile* OpenCompare = nullptr;
    ContentAsked Asked;
    Digest Expected;
    std::size_t Work = 0;
    // What the worker found.
    bool DataFault = false;  // the data did not read whole: read it again to tell
    bool Same = true;
    Digest Content;
    std::uint32_t Crc = 0;
    text::Utf8Scan Text;
    std::uint64_t ReadEnd = 0;
    std::string Failure;
};

EntryReader::EntryReader(host::FileHandle archive, std::uint64_t archiveSize,
                         const host::Folder* folder, Workers& workers, Progress& progress,
                         bool keepGoing)
    : archive_(archive),
      archiveSize_(archiveSize),
      folder_(folder),
      workers_(workers),
      progress_(progress),
      own_(std::make_unique<ArchiveWalk>()),
      ownSink_(std::make_unique<ContentSink>()),
      workerState_(workers.Count()),
      keepGoing_(keepGoing) {
    AttachFileSource(own_->Reader, archive_);
}

EntryReader::~EntryReader() {
    while (!inFlight_.empty()) {
        workers_.WaitNext();
        inFlight_.pop_front();
    }
}

bool EntryReader::Fail(const std::string& failure) {
    if (failure_.empty()) failure_ = failure;
    return false;
}

bool EntryReader::Submit(std::unique_ptr<Task> task) {
    // The owner counts the task while it waits for room: the wait hands
    // back the items before it, and must not take the owner with them.
    Item& owner = *task->Owner;
    ++owner.Outstanding;
    while ((inFlight_.size() >= TasksPerWorker * workers_.Count() ||
            inFlightWork_ >= WorkPerWorker * workers_.Count()) &&
           failure_.empty()) {
        if (!TakeOne()) return false;
    }
    if (!failure_.empty()) return false;
    --owner.Outstanding;
    Hand(std::move(task));
    return true;
}

void EntryReader::Hand(std::unique_ptr<Task> task) {
    ++task->Owner->Outstanding;
    inFlightWork_ += task->Work;
    Task* work = task.get();
    workers_.Submit([this, work](unsigned worker) { Run(*work, workerState_[worker]); },
                    task->Work);
    inFlight_.push_back(std::move(task));
}

void EntryReader::Run(Task& task, Worker& worker) {
    const host::FileHandle archive = archive_;
    FolderFileReader own;
    if (task.OpenCompare != nullptr) {
        if (!own.Open(*folder_, *task.OpenCompare, task.Failure)) return;
        task.CompareWith = &own;
    }
    const auto needReader = [&] {
        if (worker.Reader) return;
        worker.Reader = std::make_unique<ArchiveReader>();
        // The reader keeps the handle's address: the member's.
        AttachFileSource(*worker.Reader, archive_);
        worker.Sink = std::make_unique<ContentSink>();
    };
    // A stored entry's bytes (a piece fits in memory: its length is a size
    // of this host) read into the worker; false at a fault of the data.
    const auto length = static_cast<std::size_t>(task.Length);
    const auto readStored = [&] {
        worker.Bytes.resize(length);
        std::size_t got = 0;
        if (host::ReadAt(archive, worker.Bytes.data(), length, task.At, got) != 0 ||
            got != length) {
            task.DataFault = true;
            return false;
        }
        return true;
    };
    // Those bytes against the file's from at on; false when the file
    // cannot be read.
    const auto compareStored = [&](const FolderFileReader& file, std::uint64_t at) {
        worker.FileBytes.resize(length);
        std::size_t fileGot = 0;
        if (int code = file.ReadAt(worker.FileBytes.data(), length, at, fileGot)) {
            task.Failure = file.ReadFailure(code);
            return false;
        }
        task.Same = fileGot == length &&
                    std::memcmp(worker.FileBytes.data(), worker.Bytes.data(), fileGot) == 0;
        return true;
    };
    const auto workOutStored = [&] {
        if (task.Asked.Crc) task.Crc = Crc32(0, worker.Bytes);
        if (task.Asked.Text) task.Text = text::ScanUtf8(worker.Bytes);
        task.Content.Count = task.Length;
    };
    switch (task.What) {
        case Task::Kind::StoredWhole: {
            // A stored entry of one piece, and its file whole.
            if (!readStored()) return;
            const FolderFileReader* compare = task.CompareWith;
            task.Same =
                compare != nullptr && static_cast<std::uint64_t>(compare->Size()) == task.Length;
            if (task.Same && task.Length > 0 && !compareStored(*compare, 0)) return;
            workOutStored();
            return;
        }
        case Task::Kind::StoredPiece: {
            if (!readStored()) return;
            if (task.Compare && !compareStored(*task.Owner->File, task.FileAt)) return;
            workOutStored();
            return;
        }
        case Task::Kind::Whole: {
            needReader();
            Decoded decoded;
            std::string failure;
            if (!DecodeEntry(*worker.Reader, *worker.Sink, task.Fields, task.Path, task.CompareWith,
                             decoded, failure, task.Asked)) {
                task.DataFault = true;
                return;
            }
            if (decoded.ReadFailure != 0) {
                task.Failure = task.CompareWith->ReadFailure(decoded.ReadFailure);
                return;
            }
            task.Same = decoded.Same;
            task.Content = decoded.Content;
            task.Crc = decoded.Crc;
            task.Text = decoded.Text;
            task.ReadEnd = decoded.ReadEnd;
            return;
        }
        case Task::Kind::Run: {
            needReader();
            worker.Sink->Start(nullptr, task.Asked);
            const std::span<const ChunkPlace> chunks(task.Owner->Chunks.data() + task.FirstChunk,
                                                     task.ChunkCount);
            if (DecodeChunks(*worker.Reader, *worker.Sink, chunks).Failed()) {
                task.DataFault = true;
                return;
            }
            const Decoded decoded = worker.Sink->Result();
            task.Content = decoded.Content;
            task.Crc = decoded.Crc;
            task.Text = decoded.Text;
            return;
        }
        case Task::Kind::FileRun: {
            Digest digest;
            worker.FileBytes.resize(StoredPiece);
            for (std::uint64_t done = 0; done < task.Length;) {
                const std::size_t count = static_cast<std::size_t>(
                    task.Length - done < StoredPiece ? task.Length - done : StoredPiece);
                std::size_t got = 0;
                if (int code = task.Owner->File->ReadAt(worker.FileBytes.data(), count,
                                                        task.FileAt + done, got)) {
                    task.Failure = task.Owner->File->ReadFailure(code);
                    return;
                }
                if (got != count) {
                    task.Same = false;
                    return;
                }
                AddToDigest(digest, std::string_view(worker.FileBytes.data(), count));
                done += count;
            }
            task.Same = digest == task.Expected;
            return;
        }
    }
}

// Data that a quicker look found at fault, read again by the caller's
// thread as kalderex reads it: the failure exactly as kalderex meets it.
bool EntryReader::ExactFailure(Item& item) {
    MoveArchive(own_->Reader, DataPosition(item.Fields));
    if (!Whole(item, item.Fields, item.Path, item.Ask)) return false;
    if (!item.Read.Fault.empty()) return FlushDone();
    dataFailed_ = failure_.empty();
    return Fail("entry " + ShownDosText(item.Path.View()) + ": its data changed while it was read");
}

// The entry read by the caller's thread, as kalderex reads it.
bool EntryReader::Whole(Item& item, const FileEntry& fields, const Name& path,
                        const EntryAsk& ask) {
    Decoded decoded;
    std::string failure;
    const FolderFileReader* compare = item.File.get();
    if (!DecodeEntry(own_->Reader, *ownSink_, fields, path, compare, decoded, failure,
                     ask.Content)) {
        if (keepGoing_) {
            const std::string prefix = "entry " + ShownDosText(path.View()) + ": ";
            item.Read.Fault = failure.starts_with(prefix) ? failure.substr(prefix.size()) : failure;
            item.Faulted = true;
            return true;
        }
        dataFailed_ = failure_.empty();
        return Fail(failure);
    }
    if (decoded.ReadFailure != 0) return Fail(compare->ReadFailure(decoded.ReadFailure));
    item.Read.ReadEnd = decoded.ReadEnd;
    item.Read.Size = decoded.Content.Count;
    item.Read.Same = decoded.Same;
    item.Read.Crc = decoded.Crc;
    item.Read.Text = decoded.Text;
    return true;
}

bool EntryReader::Note(Done done) {
    if (!failure_.empty()) return false;
    auto item = std::make_unique<Item>();
    item->OnDone = std::move(done);
    items_.push_back(std::move(item));
    while (items_.size() > MostItems && !inFlight_.empty()) {
        if (!TakeOne()) return false;
    }
    return FlushDone();
}

bool EntryReader::Add(const FileEntry& fields, const Name& path, const EntryAsk& ask, Done done) {
    if (!failure_.empty()) return false;
    // Room made first: the wait hands back the items before this one,
    // which is not to go with them before its work is handed out.
    while (items_.size() >= MostItems && !inFlight_.empty()) {
        if (!TakeOne()) return false;
    }
    auto owned = std::make_unique<Item>();
    Item& item = *owned;
    item.OnDone = std::move(done);
    item.Fields = fields;
    item.Path = path;
    item.Ask = ask;
    item.Asked = ask.Content;
    items_.push_back(std::move(owned));
    const std::uint64_t start = DataPosition(fields);
    item.Compared = ask.Compare != nullptr;
    // The file compared with, opened here for an entry read in several
    // tasks; for one read in a single task its worker opens it.
    const auto openHere = [&] {
        if (ask.Compare == nullptr) return true;
        item.File = std::make_shared<FolderFileReader>();
        std::string failure;
        return item.File->Open(*folder_, *ask.Compare, failure) || Fail(failure);
    };
    const bool text = ask.Compare != nullptr && ask.Compare->Text != nullptr;
    if (fields.FileId == EntryStored) {
        const std::uint64_t size =
            fields.FileSize > 0 ? static_cast<std::uint64_t>(fields.FileSize) : 0;
        item.Read.ReadEnd = start + size;
        // Data that runs past the end: the failure as kalderex meets it
        // (an entry of no bytes reads nothing, wherever it points).
        if (size > 0 && start + size > archiveSize_) return ExactFailure(item);
        if (!ask.Decode) return FlushDone();
        if (text || size <= StoredPiece) {
            auto task = std::make_unique<Task>();
            task->What = text ? Task::Kind::Whole : Task::Kind::StoredWhole;
            task->Owner = &item;
            task->Fields = fields;
            task->Path = path;
            task->At = start;
            task->Length = size;
            task->OpenCompare = ask.Compare;
            task->Asked = ask.Content;
            task->Work = static_cast<std::size_t>(size);
            return Submit(std::move(task)) && FlushDone();
        }
        if (!openHere()) return false;
        if (item.File && static_cast<std::uint64_t>(item.File->Size()) != size) item.Differs = true;
        // Nothing to learn from the bytes of a file that differs in size.
        if (item.Differs && !ask.Content.Crc && !ask.Content.Text) return FlushDone();
        for (std::uint64_t at = 0; at < size; at += StoredPiece) {
            auto task = std::make_unique<Task>();
            task->Owner = &item;
            task->At = start + at;
            task->FileAt = at;
            task->Length = size - at < StoredPiece ? size - at : StoredPiece;
            task->Work = static_cast<std::size_t>(task->Length);
            task->Compare = item.File && !item.Differs;
            task->Asked = ask.Content;
            if (!Submit(std::move(task))) return false;
        }
        return FlushDone();
    }
    // A compressed entry.
    if (fields.CompressedSize <= 0) {
        // No stream: the content is empty, and so must the file be.
        item.Read.ReadEnd = start;
        if (!openHere()) return false;
        if (item.File && item.File->Size() != 0) item.Differs = true;
        return FlushDone();
    }
    if (ask.Decode && (fields.CompressedSize <= LargeStream || text)) {
        auto task = std::make_unique<Task>();
        task->What = Task::Kind::Whole;
        task->Owner = &item;
        task->Fields = fields;
        task->Path = path;
        task->OpenCompare = ask.Compare;
        task->Asked = ask.Content;
        // Decoding costs about as much as the bytes it makes.
        task->Work = static_cast<std::size_t>(fields.FileSize > 0 ? fields.FileSize : 0) +
                     static_cast<std::size_t>(fields.CompressedSize);
        return Submit(std::move(task)) && FlushDone();
    }
    // The chunk headers alone: where the stream ends and that it is whole.
    MoveArchive(own_->Reader, start);
    std::int64_t bytesRead = 0;
    if (ScanChunks(own_->Reader, fields.CompressedSize, item.Chunks, bytesRead).Failed())
        return ExactFailure(item);
    item.Read.ReadEnd = start + static_cast<std::uint64_t>(bytesRead);
    if (!ask.Decode) {
        std::vector<ChunkPlace>().swap(item.Chunks);
        return FlushDone();
    }
    if (!openHere()) return false;
    std::uint64_t stream = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < item.Chunks.size(); ++i) {
        stream += 2 + static_cast<std::uint64_t>(item.Chunks[i].Length);
        if (stream < RunBytes && i + 1 < item.Chunks.size()) continue;
        auto task = std::make_unique<Task>();
        task->What = Task::Kind::Run;
        task->Owner = &item;
        task->FirstChunk = first;
        task->ChunkCount = i + 1 - first;
        task->Index = item.Runs.size();
        task->Asked = ask.Content;
        task->Work = static_cast<std::size_t>(4 * stream);
        item.Runs.emplace_back();
        ++item.RunsLeft;
        if (!Submit(std::move(task))) return false;
        first = i + 1;
        stream = 0;
    }
    return FlushDone();
}

// Every run of a large entry decoded: the file is compared with what each
// decoded to, run by run, on the workers.
void EntryReader::CompareGroups(Item& item) {
    if (!item.File || item.Differs) return;
    std::uint64_t at = 0;
    for (const Digest& run : item.Runs) {
        auto task = std::make_unique<Task>();
        task->What = Task::Kind::FileRun;
        task->Owner = &item;
        task->FileAt = at;
        task->Length = run.Count;
        task->Expected = run;
        at += run.Count;
        task->Work = static_cast<std::size_t>(run.Count);
        // Past the limit of tasks in flight: these hold no memory until
        // they run.
        Hand(std::move(task));
    }
}

bool EntryReader::TakeOne() {
    workers_.WaitNext();
    std::unique_ptr<Task> task = std::move(inFlight_.front());
    inFlight_.pop_front();
    inFlightWork_ -= task->Work;
    Item& item = *task->Owner;
    --item.Outstanding;
    if (!failure_.empty()) return false;
    if (task->What == Task::Kind::Run && item.Faulted) --item.RunsLeft;
    if (item.Faulted) return FlushDone();
    if (task->DataFault) {
        if (!ExactFailure(item)) return false;
        if (task->What == Task::Kind::Run) --item.RunsLeft;
        return FlushDone();
    }
    if (!task->Failure.empty()) return Fail(task->Failure);
    EntryRead& read = item.Read;
    switch (task->What) {
        case Task::Kind::StoredPiece:
        case Task::Kind::Run:
            if (item.Asked.Crc) read.Crc = JoinCrc32(read.Crc, task->Crc, task->Content.Count);
            if (item.Asked.Text) read.Text = text::JoinUtf8(read.Text, task->Text);
            read.Size += task->Content.Count;
            if (task->Compare && !task->Same) item.Differs = true;
            progress_.Advance(task->Content.Count);
            if (task->What == Task::Kind::Run) {
                item.Runs[task->Index] = task->Content;
                if (--item.RunsLeft == 0) {
                    if (item.File && static_cast<std::uint64_t>(item.File->Size()) != read.Size)
                        item.Differs = true;
                    std::vector<ChunkPlace>().swap(item.Chunks);
                    CompareGroups(item);
                }
            }
            break;
        case Task::Kind::StoredWhole:
            read.Crc = task->Crc;
            read.Text = task->Text;
            read.Size = task->Content.Count;
            if (!task->Same) item.Differs = true;
            progress_.Advance(task->Content.Count);
            break;
        case Task::Kind::Whole:
            read.ReadEnd = task->ReadEnd;
            read.Size = task->Content.Count;
            read.Crc = task->Crc;
            read.Text = task->Text;
            if (!task->Same) item.Differs = true;
            progress_.Advance(task->Content.Count);
            break;
        case Task::Kind::FileRun:
            if (!task->Same) item.Differs = true;
            break;
    }
    return FlushDone();
}

bool EntryReader::FlushDone() {
    while (!items_.empty() && failure_.empty()) {
        Item& item = *items_.front();
        if (item.Outstanding > 0 || item.RunsLeft > 0) return true;
        // A file opened here is held to the size of the content; a task
        // that opened its own held it there.
        item.Read.Same =
            item.Compared && !item.Differs && item.Read.Fault.empty() &&
            (!item.File || item.Read.Size == static_cast<std::uint64_t>(item.File->Size()));
        std::string failure;
        if (!item.OnDone(item.Read, failure)) return Fail(failure);
        items_.pop_front();
    }
    return failure_.empty();
}

bool EntryReader::Finish() {
    while (!inFlight_.empty()) {
        if (!TakeOne()) return false;
    }
    return FlushDone() && failure_.empty();
}

}  // namespace kalderex::pack
