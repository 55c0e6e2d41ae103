/*
 * Turns a stream of table records into bytes that are written into a new archive or only counted.
 * WriteTables hands a WritingSink to the source; each record goes through the TableWriter, whose
 * output reaches the archive by way of WriteIntoArchive. Header starts the writer and so comes
 * before the other records, and Finish has to succeed before the size is taken.
 */
#include "pack/archive_tables.h"

#include <memory>

#include "host/error_codes.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

struct Target {
    NewArchive* Archive = nullptr;
    std::uint64_t At = 0;  // where the next bytes go
    std::string Failure;   // the reason of the write that failed
};

int WriteIntoArchive(void* context, const unsigned char* bytes, std::size_t count) {
    auto& target = *static_cast<Target*>(context);
    if (!target.Archive->Write(std::string_view(reinterpret_cast<const char*>(bytes), count),
                               target.At, target.Failure))
        return OtherFailure;
    // Moves on only after a successful write: pieces of 100 and 50 bytes land at 0 and 100.
    target.At += count;
    return 0;
}

// The sink that is the table writer.
class WritingSink final : public TableSink {
public:
    explicit WritingSink(NewArchive* archive) : writer_(std::make_unique<TableWriter>()) {
        target_.Archive = archive;
    }
    bool Header(const ArchiveHeader& header, std::string& failure) override {
        // The target keeps a pointer to target_, so the sink must stay in place until Finish.
        const ByteTarget target =
            target_.Archive != nullptr ? ByteTarget{WriteIntoArchive, &target_} : ByteTarget{};
        return Check(StartTables(*writer_, target, header), failure);
    }
    bool DirectoryName(std::string_view name, std::string& failure) override {
        return Check(WriteDirectoryName(*writer_, name), failure);
    }
    bool Block(const BlockHeader& block, std::string& failure) override {
        return Check(WriteBlockHeader(*writer_, block), failure);
    }
    bool Entry(const FileEntry& entry, std::span<const PieceCheck>, std::string& failure) override {
        return Check(WriteFileEntry(*writer_, entry), failure);
    }
    bool Finish(std::string& failure) { return Check(FinishTables(*writer_), failure); }
    std::uint64_t Size() const { return writer_->Size; }

private:
    bool Check(const Status& status, std::string& failure) {
        if (!status.Failed()) return true;
        // The archive's own reason says more than the writer's status, so it wins where there is
        // one.
        failure = !target_.Failure.empty()
                      ? target_.Failure
                      : std::string("the tables cannot be written (") + status.Operation +
                            " at position " +
                            FormatInteger(static_cast<std::int64_t>(status.Position)) + ")";
        return false;
    }

    std::unique_ptr<TableWriter> writer_;  // its buffer is 16 KiB
    Target target_;
};

}  // namespace

bool WriteTables(const TableSource& source, NewArchive* archive, std::uint64_t& size,
                 std::string& failure) {
    WritingSink sink(archive);
    // A failing source skips Finish, and size keeps its old value on either failure.
    if (!source(sink, failure) || !sink.Finish(failure)) return false;
    size = sink.Size();
    return true;
}

}  // namespace kalderex::pack
