// How far the work ahead of the pass reaches: the window of entries that
// the workers may fill, and the pause after work ahead is thrown away.
// Decided on the pass's thread alone, from what it sees happen (commits,
// throws, the sizes of the entries read ahead): no lock, no thread, no call
// to the operating system, so every rule can be followed by hand.
//
// The window starts at the most entries the descriptors allow. Each throw
// shrinks it to one entry and starts a pause: the entries up to a number
// take the serial path and nothing is worked on ahead of them. The pause
// doubles with every throw that follows before a commit (an archive that
// names one file again and again), up to AheadTableEntries; a commit ends
// it, and each commit doubles the window again. An entry whose data alone
// is more than the window's bytes takes the serial path, and the plan stays
// as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace kalderex {

// At most this many stored and compressed entries, and this many bytes of
// their data, are worked on past the one being reported.
inline constexpr std::size_t AheadEntries = 1024;
inline constexpr std::int64_t AheadBytes = 64 * 1024 * 1024;
// Entries of other kinds are read ahead too, up to this many in all.
inline constexpr std::size_t AheadTableEntries = 4096;
// A worker takes up to this many entries of one block at a time, so that
// two workers rarely make files in the same directory at once (creating a
// name holds the directory's lock).
inline constexpr std::size_t RunLength = 64;
// Descriptors left to the serial path: the log, the archive, the kept
// levels of the output directory, the output file.
inline constexpr std::uint64_t DescriptorsKept = 64;

// How many entries may be ahead for a limit on open files (0: none known):
// each holds its file's descriptor while it waits for its turn, and at worst
// one for its directory; each worker holds one more. 0 when the limit leaves
// too few for that.
std::size_t MostEntriesAhead(std::uint64_t openFileLimit, unsigned workers);

struct AheadPlan {
    std::size_t MostEntries = 0;  // the window's largest size
    std::size_t Window = 0;       // entries that may be worked on now
    // After a throw, the entries up to PausedUntil take the serial path;
    // PauseLength is how long the last pause was, 0 once a commit ended it.
    std::uint64_t PauseLength = 0;
    std::uint64_t PausedUntil = 0;
};

// The plan at the start of the run: the window as large as it may be.
AheadPlan StartPlan(std::size_t mostEntries);

// True when the entry numbered `number` falls in the pause after a throw:
// it takes the serial path, and nothing is worked on ahead of it.
bool InPause(const AheadPlan& plan, std::uint64_t number);

// True when the tables are to be read on and the window opened again: once
// half of it is committed, so that the workers are woken for many entries
// at once, not for each. `open` is how many entries are open to them now.
bool WindowWantsMore(const AheadPlan& plan, std::size_t open);

// True when the scout may read one more table entry: the entry numbered
// `next`, while `held` entries wait for their commit and the pass is at
// the entry numbered `number`.
bool ReadsOn(const AheadPlan& plan, std::size_t held, std::uint64_t next, std::uint64_t number);

// The bytes an entry's data takes in the window: its size, or the archive
// bytes a decode reads when that is more.
std::int64_t WindowBytes(const FileEntry& entry);

// The window being filled from its front: the entries taken in and their
// bytes.
struct WindowFill {
    std::size_t Entries = 0;
    std::int64_t Bytes = 0;
};

// Takes the next entry, of `bytes` (WindowBytes), into the window when both
// its entries and its bytes leave room for it, and says whether it did.
// An entry refused as the first one is too large to be worked on ahead.
bool TakeIntoWindow(const AheadPlan& plan, WindowFill& fill, std::int64_t bytes);

// A commit: the pause is over and the window doubles, up to MostEntries.
void PlanCommit(AheadPlan& plan);

// The work ahead thrown away at the entry numbered `number`, which takes
// the serial path: the window shrinks to one entry and the next pause
// starts behind it, twice as long as the last one and one more.
void PlanThrow(AheadPlan& plan, std::uint64_t number);

}  // namespace kalderex
