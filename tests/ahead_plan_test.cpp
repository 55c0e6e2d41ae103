// How far the work ahead reaches: runs of the pass replayed through the plan
// as the work ahead consults it, with what would happen to each entry ahead
// given, and what the plan makes of it (the entry worked on ahead or sent to
// the serial path by a pause, and the window after it) compared; then the
// window's bytes and the descriptors' bound on its size.
#include "extract/ahead_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalderex {
namespace {

// Replays a pass over one entry for each letter of script, which says what
// would happen to the entry ahead: 'c' its file is committed, 't' the work
// ahead is thrown away at it (a failure ahead, a taken name), 'L' its data
// alone is more than the window's bytes. Gives, for each entry, what
// happened ('s' where a pause sent it to the serial path, whatever the
// letter) and the window after it; a run of equal results is written once
// with its length ("s1*3").
std::string Replay(std::size_t mostEntries, const std::string& script) {
    AheadPlan plan = StartPlan(mostEntries);
    std::vector<std::string> results;
    for (std::uint64_t number = 0; number < script.size(); ++number) {
        char what = script[number];
        if (InPause(plan, number)) {
            what = 's';
        } else {
            WindowFill fill;
            const std::int64_t bytes = what == 'L' ? AheadBytes + 1 : 1000;
            const bool taken = TakeIntoWindow(plan, fill, bytes);
            EXPECT_EQ(taken, what != 'L') << "entry " << number;
            if (what == 'c') PlanCommit(plan);
            if (what == 't') PlanThrow(plan, number);
        }
        std::string result(1, what);
        result += std::to_string(plan.Window);
        results.push_back(result);
    }
    std::string text;
    for (std::size_t i = 0; i < results.size();) {
        std::size_t run = 1;
        while (i + run < results.size() && results[i + run] == results[i]) ++run;
        if (!text.empty()) text += ' ';
        text += results[i];
        if (run > 1) {
            text += '*';
            text += std::to_string(run);
        }
        i += run;
    }
    return text;
}

// One throw at entry 2^k - 2 after another: pauses of 1, 3, 7, ... entries,
// then AheadTableEntries each.
std::string ThrowsEverywhere() {
    std::string expected;
    expected += "t1 s1 ";
    for (std::uint64_t pause = 3; pause < AheadTableEntries; pause = pause * 2 + 1)
        expected += "t1 s1*" + std::to_string(pause) + " ";
    expected += "t1 s1*4096 t1 s1*4096 t1";
    return expected;
}

TEST(AheadPlan, FollowsCommitsAndThrows) {
    struct Case {
        const char* Name;
        std::size_t MostEntries;
        std::string Script;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"commits keep the window whole", 8, "cccc", "c8*4"},
        {"one throw: the next entry serial, then the window doubles back", 8, "tccccc",
         "t1 s1 c2 c4 c8*2"},
        {"the window grows to its most only", 3, "tcccc", "t1 s1 c2 c3*2"},
        {"a single pause is one entry", 256, "ctcc", "c256 t1 s1 c2"},
        // The paused entries would have failed too: a pause ignores them.
        {"throws in a row: pauses of 1, 3, 7 and 15", 8, std::string(31, 't'),
         "t1 s1 t1 s1*3 t1 s1*7 t1 s1*15 t1"},
        {"a commit ends the doubling", 8, "tcctctccc", "t1 s1 c2 t1 s1 t1 s1*3"},
        {"too large: serial, the window and the pause as they were", 8, "cLLc", "c8 L8*2 c8"},
        {"too large after a throw neither ends the pause's doubling", 8, "tcLtcccc",
         "t1 s1 L1 t1 s1*3 c2"},
        {"the pause stops growing at the table entries read ahead", 8, std::string(16385, 't'),
         ThrowsEverywhere()},
    };
    for (const Case& c : cases) EXPECT_EQ(Replay(c.MostEntries, c.Script), c.Expected) << c.Name;
}

TEST(AheadPlan, WindowHoldsEntriesUpToItsSizeAndBytes) {
    struct Case {
        const char* Name;
        std::size_t Window;
        std::vector<std::int64_t> Bytes;  // the entries read ahead, in order
        std::size_t Taken;
    };
    const std::vector<Case> cases = {
        {"all of a few small ones", 256, {1, 0, 1}, 3},
        {"no more than the window", 2, {1, 1, 1}, 2},
        {"one of exactly the window's bytes", 256, {AheadBytes}, 1},
        {"one byte more is too large alone", 256, {AheadBytes + 1, 1}, 0},
        {"the entry that passes the bytes stops it", 256, {AheadBytes / 2, AheadBytes / 2, 1}, 2},
        {"a large entry behind small ones waits", 256, {1, AheadBytes}, 1},
    };
    for (const Case& c : cases) {
        AheadPlan plan = StartPlan(c.Window);
        WindowFill fill;
        std::size_t taken = 0;
        while (taken < c.Bytes.size() && TakeIntoWindow(plan, fill, c.Bytes[taken])) ++taken;
        EXPECT_EQ(taken, c.Taken) << c.Name;
        EXPECT_EQ(fill.Entries, c.Taken) << c.Name;
    }
}

TEST(AheadPlan, EntryTakesTheLargerOfItsSizesInTheWindow) {
    struct Case {
        std::int32_t FileSize;
        std::int32_t CompressedSize;
        std::int64_t Bytes;
    };
    // A stored entry's CompressedSize is unused, and may be anything.
    for (const Case& c : std::vector<Case>{{100, 40, 100},
                                           {40, 100, 100},
                                           {-5, 7, 7},
                                           {-5, -7, 0},
                                           {0x7FFFFFFF, 1, 0x7FFFFFFF}}) {
        FileEntry entry;
        entry.FileSize = c.FileSize;
        entry.CompressedSize = c.CompressedSize;
        EXPECT_EQ(WindowBytes(entry), c.Bytes) << c.FileSize << " " << c.CompressedSize;
    }
}

TEST(AheadPlan, DescriptorsBoundTheEntriesAhead) {
    struct Case {
        std::uint64_t OpenFileLimit;
        unsigned Workers;
        std::size_t Most;
    };
    // 64 descriptors kept for the serial path, one for each worker, two for
    // each entry ahead (its file and, at worst, a directory of its own), and
    // room for a run of 64 entries at the least.
    for (const Case& c : std::vector<Case>{{0, 14, 1024},
                                           {1024, 14, 473},
                                           {4096, 14, 1024},
                                           {256, 2, 95},
                                           {194, 2, 0},
                                           {195, 2, 64}}) {
        EXPECT_EQ(MostEntriesAhead(c.OpenFileLimit, c.Workers), c.Most)
            << c.OpenFileLimit << " " << c.Workers;
    }
}

}  // namespace
}  // namespace kalderex
