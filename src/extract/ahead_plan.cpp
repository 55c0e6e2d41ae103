/*
 * Computes the limits on work ahead from values the caller holds, keeping no state between calls.
 * StartPlan makes the plan, only PlanCommit and PlanThrow change it afterwards, and the questions
 * in between just read it.
 */
#include "extract/ahead_plan.h"

#include <algorithm>

namespace kalderex {

std::size_t MostEntriesAhead(std::uint64_t openFileLimit, unsigned workers) {
    if (openFileLimit == 0) return AheadEntries;
    const std::uint64_t needed = DescriptorsKept + workers;
    // With 4 workers, needed is 68: a limit of 196 gives 0, 197 gives 64, so any nonzero result
    // covers a full run.
    if (openFileLimit <= needed + 2 * RunLength) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(AheadEntries, (openFileLimit - needed) / 2));
}

AheadPlan StartPlan(std::size_t mostEntries) {
    AheadPlan plan;
    plan.MostEntries = mostEntries;
    plan.Window = mostEntries;
    return plan;
}

bool InPause(const AheadPlan& plan, std::uint64_t number) {
    // PausedUntil keeps its old value after a commit and starts at 0, so without the length test
    // entry 0 would count as paused.
    return number <= plan.PausedUntil && plan.PauseLength > 0;
}

bool WindowWantsMore(const AheadPlan& plan, std::size_t open) { return open <= plan.Window / 2; }

bool ReadsOn(const AheadPlan& plan, std::size_t held, std::uint64_t next, std::uint64_t number) {
    return held < plan.Window && next < number + AheadTableEntries;
}

std::int64_t WindowBytes(const FileEntry& entry) {
    // The 0 keeps a negative size from lowering the window's byte total.
    return std::max({entry.FileSize, entry.CompressedSize, 0});
}

bool TakeIntoWindow(const AheadPlan& plan, WindowFill& fill, std::int64_t bytes) {
    if (fill.Entries >= plan.Window || fill.Bytes + bytes > AheadBytes) return false;
    ++fill.Entries;
    fill.Bytes += bytes;
    return true;
}

void PlanCommit(AheadPlan& plan) {
    plan.PauseLength = 0;
    plan.Window = std::min(plan.Window * 2, plan.MostEntries);
}

void PlanThrow(AheadPlan& plan, std::uint64_t number) {
    plan.Window = 1;
    // Successive throws pause for 1, 3, 7 entries and so on.
    plan.PauseLength = std::min<std::uint64_t>(plan.PauseLength * 2 + 1, AheadTableEntries);
    plan.PausedUntil = number + plan.PauseLength;
}

}  // namespace kalderex
