// The bundled sample archive: it is what its sources make, it extracts back
// to them, and its run writes the golden transcripts byte for byte.
#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/sample_archive.h"

namespace kalderex {
namespace {

using namespace test;

const std::string Examples = KALDEREX_SOURCE_DIR "/examples";

TEST(Sample, IsBuiltFromItsSources) {
    EXPECT_EQ(BuildSampleArchive(Examples + "/sample"), ReadFile(Examples + "/SAMPLE.ARC"))
        << "rebuild examples/SAMPLE.ARC with kalderex_make_sample (see doc/development.md)";
}

// tests/golden/sample.console and sample.log: the run in a fresh folder on
// "../SAMPLE.ARC".
TEST(Sample, ExtractsToItsSources) {
    Extraction run;
    run.ArchiveName = "SAMPLE.ARC";
    Extract(run, ReadFile(Examples + "/SAMPLE.ARC"));
    EXPECT_EQ(run.Result.ExitStatus, 0) << run.Result.Output;
    const Transcript golden = Golden("sample");
    EXPECT_EQ(run.Result.Output, golden.Console);
    EXPECT_EQ(run.Log, golden.Log);
    EXPECT_EQ(run.Tree, ListTree(Examples + "/sample"));
}

}  // namespace
}  // namespace kalderex
