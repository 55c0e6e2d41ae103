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

// A path below the folder as the tool under test writes it in its
// messages: with backslashes where it runs on Windows.
std::string ShownPath(std::string relative);

// The names in the scratch folder itself: a temporary file left behind
// shows here.
std::set<std::string> ScratchNames(const PackScratch& scratch);

// Files of bytes that do not compress in the folder (made with the
// levels above it): an archive of them is written batch by batch, so the
// temporary file grows soon after a run starts and for a while after that,
// however fast the encoder is.
void MakeNoise(const std::string& folder);

// Whether a name in the scratch folder is a temporary file beside NEW.ARC.
bool IsTemporary(const std::string& name);

// The name of the temporary file beside NEW.ARC once it exists and holds
// bytes; empty when none does within 120 seconds.
std::string GrowingTemporary(const PackScratch& scratch);

// A chain of directories below root, each level a name of 200 letters,
// deeper than the longest path the system takes in one call, with a file at
// its bottom: made and, when it goes, removed a level at a time through
// descriptors, since no path can name its bottom whole.
class DeepPath {
public:
    DeepPath(const std::string& root, std::size_t longerThan, const std::string& file,
             const std::string& content);
    ~DeepPath();
    DeepPath(const DeepPath&) = delete;
    DeepPath& operator=(const DeepPath&) = delete;
    // The directory of the file, below root, its levels joined by '/'.
    const std::string& Relative() const { return relative_; }

private:
    std::vector<int> directories_;  // root's, then each level's
    std::string level_;
    std::string file_;
    std::string relative_;
};

}  // namespace kalderex::test
