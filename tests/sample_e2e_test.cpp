// The bundled sample archive: it is what its sources make, and it extracts
// back to them.
#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/sample_archive.h"

namespace kalderex {
namespace {

using namespace test;

const std::string Examples = KALDEREX_SOURCE_DIR "/examples";

TEST(Sample, IsBuiltFromItsSources) {
    EXPECT_EQ(BuildSampleArchive(Examples + "/sample"), ReadFile(Examples + "/SAMPLE.ARC"))
        << "rebuild examples/SAMPLE.ARC with kalderex_make_sample (see README)";
}

TEST(Sample, ExtractsToItsSources) {
    Extraction run;
    Extract(run, ReadFile(Examples + "/SAMPLE.ARC"));
    EXPECT_EQ(run.Result.ExitStatus, 0) << run.Result.Output;
    auto sources = ListTree(Examples + "/sample");
    EXPECT_EQ(run.Tree, sources);
    EXPECT_NE(
        run.Result.Output.find("Extracting .\\PATCH.BIN...  --> unknown file entry format!\r\n"),
        std::string::npos);
}

}  // namespace
}  // namespace kalderex
