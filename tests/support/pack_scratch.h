// Runs of kalderex-pack for tests: a scratch folder holding the original
// archive ORIG.ARC, the folder "work" that kalderex extracted it into, and
// NEW.ARC beside them once the packer has written it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_tool.h"

namespace kalderex::test {

struct PackScratch {
    TempDir Scratch;
    std::string Original;  // the bytes of ORIG.ARC
    std::string Folder() const { return Scratch / "work"; }
    std::string New() const { return ReadFile(Scratch / "NEW.ARC"); }
};

// Writes the archive as ORIG.ARC and extracts it into work with kalderex,
// which must end with "complete".
void ExtractOriginal(PackScratch& scratch, const std::string& archive);

// kalderex-pack [options] ORIG.ARC work NEW.ARC, in the scratch folder.
RunResult PatchRun(const PackScratch& scratch, const std::vector<std::string>& options = {},
                   const RunOptions& run = {});
// kalderex-pack [options] work NEW.ARC, in the scratch folder.
RunResult FreshRun(const PackScratch& scratch, const std::vector<std::string>& options = {},
                   const RunOptions& run = {});

// What kalderex extracts from the archive in an empty folder, KALDEREX.LOG
// left out; the run must end with "complete".
Tree ExtractedTree(const std::string& archive);

// The names in the scratch folder itself: a temporary file left behind
// shows here.
std::set<std::string> ScratchNames(const PackScratch& scratch);

}  // namespace kalderex::test
