/*
 * Walks an archive's tables and tells what is in them, either as a plain list or with every entry
 * of a known format decoded. Both runs open the archive, step an ArchiveWalk through its tables
 * and hand each line to an EntryReader as a callback, so that lines and read results come out
 * through one place. Finish has to be called before a fault or a summary is written, because
 * callbacks may still be waiting until then. Quiet runs drop the ordinary lines but keep the
 * summary.
 */
#include "pack/look.h"

#include <cstdio>
#include <memory>
#include <string>

#include "pack/archive_read.h"
#include "pack/entry_data.h"
#include "pack/entry_key.h"
#include "pack/failure.h"
#include "pack/outcome.h"
#include "pack/progress.h"
#include "pack/target.h"
#include "pack/workers.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

std::string Number(std::int64_t n) { return FormatInteger(n); }

// Always eight digits, padded with zeros: 0x1a2b gives "00001a2b".
std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The archive, opened, and its size. False with the reason.
bool OpenArchive(const std::string& path, OpenArchiveGuard& archive, std::uint64_t& size,
                 std::string& failure) {
    if (!archive.Open(path, "the archive", failure)) return false;
    std::int64_t bytes = 0;
    // Host calls return 0 on success and an error code otherwise, so a nonzero code is the failure
    // branch.
    if (int code = host::FileSize(archive.Get(), bytes)) {
        failure = HostFailure("cannot read the archive", ShownHostText(path), code);
        return false;
    }
    size = static_cast<std::uint64_t>(bytes);
    return true;
}

// What an entry is: "stored, 27 bytes", "compressed, 859 bytes, 489 packed
// (56.93%)", "FileId 96, 0 bytes".
std::string Kind(const FileEntry& entry) {
    if (entry.FileId == EntryStored) return "stored, " + Number(entry.FileSize) + " bytes";
    if (entry.FileId == EntryCompressed)
        return "compressed, " + Number(entry.FileSize) + " bytes, " + Number(entry.CompressedSize) +
               " packed (" + CompressionPercentage(entry.CompressedSize, entry.FileSize) + "%)";
    return "FileId " + Number(entry.FileId) + ", " + Number(entry.FileSize) + " bytes";
}

// The walk over the archive's tables, the reason when it fails.
bool Next(ArchiveWalk& walk, TableStep& step, std::string& failure) {
    // The prefix is added here, so callers pass this failure on as it is; a failure of StartWalk
    // does not come through here and gets the prefix from them.
    if (NextStep(walk, step, failure)) return true;
    failure = "the archive: " + failure;
    return false;
}

}  // namespace

int RunList(const PackCommand& command, Listing& listing) {
    std::string failure;
    OpenArchiveGuard archive;
    std::uint64_t size = 0;
    if (!OpenArchive(command.Original, archive, size, failure)) return Failed(listing, failure);
    Workers workers(1);
    Progress progress(listing, true);
    // The reader works with the archive, the workers and the progress, so it is declared after
    // them and destroyed before them.
    EntryReader reader(archive.Get(), size, nullptr, workers, progress);
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartWalk(*walk, archive.Get(), failure))
        return Failed(listing, "the archive: " + failure);
    const bool quiet = command.Say == Verbosity::Quiet;
    std::uint64_t directories = 0, stored = 0, compressed = 0, unknown = 0, content = 0;
    std::string key;
    // The first value only lets the loop start: Next replaces it before it is looked at. End
    // matches neither kind of step below and leaves through the loop condition.
    for (TableStep step = TableStep::Block; step != TableStep::End;) {
        // Finish lets out the lines handed over so far; its own result is dropped, so that the
        // fault in the tables is the one told.
        if (!Next(*walk, step, failure)) {
            (void)reader.Finish();
            return Failed(listing, failure);
        }
        const TableWalk& at = walk->Tables.Walk;
        if (step == TableStep::Block) {
            ++directories;
            // A negative count is listed as "0 entries".
            const std::int64_t count = at.Block.FileCount > 0 ? at.Block.FileCount : 0;
            const std::string line = std::string(at.Directory.View()) + ": directory, " +
                                     Count(static_cast<std::uint64_t>(count), "entry", "entries");
            // The line is captured by value, since the callback may run after this turn of the
            // loop has ended. A false from Note or Add only leaves the loop; the reason is taken
            // from the reader after Finish.
            if (!quiet && !reader.Note([&listing, line](const EntryRead&, std::string&) {
                    WriteOutLine(listing, line);
                    return true;
                }))
                break;
            continue;
        }
        if (step != TableStep::Entry) continue;
        const Name path = EntryPath(*walk);
        const FileEntry& entry = at.Entry;
        const std::string line = std::string(path.View()) + ": " + Kind(entry) + ", at " +
                                 Number(static_cast<std::int64_t>(DataPosition(entry)));
        const auto say = [&listing, quiet, line](const EntryRead&, std::string&) {
            if (!quiet) WriteOutLine(listing, line);
            return true;
        };
        // An entry of unknown format is noted without its data being asked for, and its path is
        // not put to EntryKey, so such a path does not end the list.
        if (!Known(entry)) {
            ++unknown;
            if (!reader.Note(say)) break;
            continue;
        }
        // Only whether a key can be made matters here. If Finish fails, the break leads to the
        // second Finish below, which has to fail again for the reader's reason to be told.
        if (!EntryKey(path, key)) {
            // kalderex ends its run there: the lines before it, then the
            // fault.
            if (!reader.Finish()) break;
            return Failed(listing, "the archive: kalderex would refuse the path of entry " +
                                       ShownDosText(path.View()) + " at position " +
                                       Number(static_cast<std::int64_t>(at.EntryAt)));
        }
        // Past the Known test, whatever is not stored counts as compressed.
        ++(entry.FileId == EntryStored ? stored : compressed);
        // A negative size adds nothing; added as it is, it would lower the total.
        content += entry.FileSize > 0 ? static_cast<std::uint64_t>(entry.FileSize) : 0;
        // The empty ask sets neither Decode nor Crc, unlike the one in RunTest.
        if (!reader.Add(entry, path, {}, say)) break;
    }
    if (!reader.Finish()) return Failed(listing, "the archive: " + reader.Failure());
    WriteOutLine(listing, Count(directories, "directory", "directories") + ", " +
                              Count(stored + compressed + unknown, "entry", "entries") + " (" +
                              Number(static_cast<std::int64_t>(stored)) + " stored, " +
                              Number(static_cast<std::int64_t>(compressed)) + " compressed, " +
                              Number(static_cast<std::int64_t>(unknown)) + " of unknown format), " +
                              Count(content, "byte", "bytes") + " of content");
    return ExitWritten;
}

int RunTest(const PackCommand& command, Listing& listing) {
    std::string failure;
    OpenArchiveGuard archive;
    std::uint64_t size = 0;
    if (!OpenArchive(command.Original, archive, size, failure)) return Failed(listing, failure);
    Workers workers(EncodingThreads(command));
    const bool quiet = command.Say == Verbosity::Quiet;
    Progress progress(listing, quiet);
    progress.Start("testing", size, 0);
    EntryReader reader(archive.Get(), size, nullptr, workers, progress, true);
    auto walk = std::make_unique<ArchiveWalk>();
    if (!StartWalk(*walk, archive.Get(), failure))
        return Failed(listing, "the archive: " + failure);
    // The callbacks raise good and faults by reference, so both are final only after Finish;
    // skipped is counted in the loop itself.
    std::uint64_t good = 0, skipped = 0, faults = 0;
    std::string key;
    bool tablesFailed = false;
    for (TableStep step = TableStep::Block; step != TableStep::End;) {
        // A fault in the tables does not return at once: the entries already handed over are still
        // tested and their lines written, then the reason follows in place of a summary.
        if (!Next(*walk, step, failure)) {
            tablesFailed = true;
            break;
        }
        if (step != TableStep::Entry) continue;
        const TableWalk& at = walk->Tables.Walk;
        const Name path = EntryPath(*walk);
        const FileEntry& entry = at.Entry;
        const std::string shown(path.View());
        if (!Known(entry)) {
            ++skipped;
            const std::string line =
                shown + ": skipped, unknown entry format (FileId " + Number(entry.FileId) + ")";
            if (!reader.Note([&listing, quiet, line](const EntryRead&, std::string&) {
                    if (!quiet) WriteOutLine(listing, line);
                    return true;
                }))
                break;
            continue;
        }
        // A refused path does not stop the test. The data is still decoded, and a fault found
        // there is told instead of the refusal; either way the entry counts as one fault.
        const bool refused = !EntryKey(path, key);
        EntryAsk ask;
        ask.Decode = true;
        ask.Content.Crc = true;
        auto done = [&listing, &good, &faults, quiet, refused, shown](const EntryRead& read,
                                                                      std::string&) {
            std::string line = shown + ": ";
            if (!read.Fault.empty()) {
                line += read.Fault;
            } else if (refused) {
                line += "kalderex would refuse this path";
            } else {
                line += "ok, " + Number(static_cast<std::int64_t>(read.Size)) + " bytes, CRC-32 " +
                        Hex8(read.Crc);
            }
            // Faults are written even in a quiet run.
            const bool fault = !read.Fault.empty() || refused;
            ++(fault ? faults : good);
            if (!quiet || fault) WriteOutLine(listing, line);
            return true;
        };
        if (!reader.Add(entry, path, ask, done)) break;
    }
    // A failure of the reader goes before one of the tables when both happened.
    if (!reader.Finish()) return Failed(listing, "the archive: " + reader.Failure());
    progress.Erase();
    if (tablesFailed) return Failed(listing, failure);
    // Skipped entries count in the total but not as faults: 3 good and 1 unknown give "4 entries:
    // 3 ok, 1 of unknown format skipped, 0 faults" and status 0.
    std::string summary = Count(good + skipped + faults, "entry", "entries") + ": " +
                          Number(static_cast<std::int64_t>(good)) + " ok, " +
                          Number(static_cast<std::int64_t>(skipped)) +
                          " of unknown format skipped, " + Count(faults, "fault", "faults");
    summary += faults == 0 ? "; kalderex would end with \"complete\""
                           : "; kalderex would not end with \"complete\"";
    WriteOutLine(listing, summary);
    return faults == 0 ? ExitWritten : ExitNothing;
}

}  // namespace kalderex::pack
