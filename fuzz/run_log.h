// How far a run got, read from its log against the reference walk of its
// archive (run_reference.h). From the directory phase on, the log must be
// the run's lines byte for byte up to where the run ended: every
// "Creating directory" line, each block's six lines, each entry's lines
// with its numbers, the bytes a compressed entry wrote and read among them
// (its percentage is only held to its form). Where the log ends tells how
// far the run got: the entries it finished, and the entry it stopped in
// with the step it stopped at. The names in the log cannot mislead this:
// each is compared where the run writes it, never searched for.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "run_reference.h"

namespace kalderex::fuzz {

// Where in an entry the log ends when the run ended inside it.
enum class StoppedAt {
    Report,  // behind "Extracting PATH... ": opening the file, or copying stored data
    Fields,  // behind a compressed entry's fields: decoding its data
};

struct LogProgress {
    bool PhaseReached = false;                // the log reaches the directory phase
    std::size_t NamesLogged = 0;              // its "Creating directory" lines
    bool PassReached = false;                 // the log holds the pass's heading
    std::size_t BlocksLogged = 0;             // the blocks whose lines the log holds
    std::vector<const ReferenceEntry*> Done;  // the entries reported to their last line
    const ReferenceEntry* Stopped = nullptr;  // the entry the log ends in, if any
    StoppedAt Where = StoppedAt::Report;
    bool PassEnded = false;  // the log holds every line of the pass
    std::string_view Rest;   // the log behind what was read
};

namespace log_reading {

// The log read forward against the text the run writes. The run writes
// each piece below whole, so the log holds a piece whole or ends before it.
struct Cursor {
    std::string_view Log;
    std::size_t At = 0;

    [[noreturn]] void Mismatch(std::string_view expected) const {
        const std::string_view there = Log.substr(At > 60 ? At - 60 : 0, 260);
        std::fprintf(stderr, "log differs at byte %zu: expected [%.*s]\nlog there: [%.*s]\n", At,
                     static_cast<int>(expected.size() > 200 ? 200 : expected.size()),
                     expected.data(), static_cast<int>(there.size()), there.data());
        std::abort();
    }
    bool AtEnd() const { return At == Log.size(); }
    // Takes the text: true when the log holds it here, false when the log
    // ends here; any other text is a mismatch.
    bool Take(std::string_view text) {
        if (Log.substr(At).starts_with(text)) {
            At += text.size();
            return true;
        }
        if (!AtEnd()) Mismatch(text);
        return false;
    }
    // Takes the text, which must be there: the run writes it together with
    // what came before.
    void TakeWhole(std::string_view text) {
        if (!Take(text)) Mismatch(text);
    }
    // A compressed entry's percentage: five characters or more of digits,
    // blanks, a point and a minus sign, or "  n/a".
    void TakePercentage() {
        const std::string_view rest = Log.substr(At);
        const std::size_t end = rest.find("%)\r\n");
        if (end == std::string_view::npos) Mismatch("a percentage");
        const std::string_view number = rest.substr(0, end);
        if (number.size() < 5 ||
            (number.find_first_not_of("0123456789. -") != std::string_view::npos &&
             number != "  n/a"))
            Mismatch("a percentage");
        At += end + 4;
    }
};

inline std::string Line(std::string_view label, std::int64_t value) {
    return std::string(label) + std::to_string(value) + "\r\n";
}

// Takes one entry's lines; true when all of them are there. The run can
// end inside an entry only where it opens the file or reads its data: right
// behind the report of its path, and for a compressed entry right behind
// its fields.
inline bool TakeEntry(Cursor& log, const ReferenceEntry& entry, LogProgress& progress) {
    if (!log.Take("Extracting " + entry.Path + "... ")) return false;
    progress.Stopped = &entry;
    progress.Where = StoppedAt::Report;
    if (log.AtEnd()) return false;
    if (entry.FileId == StoredId) {
        log.TakeWhole("finished\r\n" + Line("  File ID    : ", entry.FileId) +
                      Line("  File Offset: ", entry.FileOffset) +
                      Line("  File size  : ", entry.FileSize) +
                      Line("  Unused     : ", entry.CompressedSize));
    } else if (entry.FileId == CompressedId) {
        log.TakeWhole("--> compressed file (");
        log.TakePercentage();
        log.TakeWhole(Line("  File ID          : ", entry.FileId) +
                      Line("  File Offset      : ", entry.FileOffset) +
                      Line("  uncompressed size: ", entry.FileSize) +
                      Line("  compressed size  : ", entry.CompressedSize));
        progress.Where = StoppedAt::Fields;
        if (log.AtEnd()) return false;
        log.TakeWhole(Line("  Bytes written    : ", static_cast<std::int64_t>(entry.Bytes.size())) +
                      Line("  Bytes read       : ", entry.BytesRead));
    } else {
        log.TakeWhole(" --> unknown file entry format!\r\n" + Line("  File ID was ", entry.FileId));
    }
    progress.Stopped = nullptr;
    progress.Done.push_back(&entry);
    return true;
}

inline bool TakeTheRun(Cursor& log, const ReferenceRun& run, LogProgress& progress) {
    for (const std::string& name : run.Names) {
        if (!log.Take("Creating directory " + name + "\r\n")) return false;
        ++progress.NamesLogged;
    }
    if (!run.NamesRead || !log.Take("\r\n\xFE Extracting files...\r\n")) return false;
    progress.PassReached = true;
    for (const ReferenceBlock& block : run.Blocks) {
        if (!log.Take(Line("\r\nStarting next directory...\r\n"
                           "  # of files in this directory: ",
                           block.FileCount) +
                      Line("  block info 1                : ", block.Info[0]) +
                      Line("  block info 2                : ", block.Info[1]) +
                      Line("  block info 3                : ", block.Info[2])))
            return false;
        ++progress.BlocksLogged;
        for (const ReferenceEntry& entry : block.Entries)
            if (!TakeEntry(log, entry, progress)) return false;
    }
    return run.TablesRead;
}

}  // namespace log_reading

// Reads the log from the directory phase on (before it the log holds no
// text of the archive's).
inline LogProgress ReadProgress(std::string_view logText, const ReferenceRun& run) {
    LogProgress progress;
    const std::string_view phase = "\xFE Building directory structure...\r\n";
    const std::size_t start = logText.find(phase);
    if (start == std::string_view::npos) return progress;
    progress.PhaseReached = true;
    log_reading::Cursor log{logText, start + phase.size()};
    progress.PassEnded = log_reading::TakeTheRun(log, run, progress);
    progress.Rest = logText.substr(log.At);
    return progress;
}

}  // namespace kalderex::fuzz
