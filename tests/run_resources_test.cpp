// A run in the caller's own process (the packer, the page, the run fuzz
// target) leaves nothing open however it ends: the archive, the output
// file, the output directory kept for a block's entries and the log are
// released once the run's objects go, after an abort as after "complete".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include "driver/run.h"
#include "support/abort_trap.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/files.h"
#include "support/in_directory.h"

namespace kalderex {
namespace {

std::string Cut(std::string bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

TEST(RunResources, NothingStaysOpenHoweverTheRunEnds) {
    using test::Stored;
    const std::string big(3 * OutputBufferSize, 'x');
    struct Case {
        const char* What;
        std::string Archive;
        int Status;
    };
    const Case cases[] = {
        {"complete", test::BuildArchive({{{"DIR", {Stored("A", "x"), Stored("B", "y")}}}}), 0},
        // A block that claims far more files than follow: the run ends
        // after its first output, with the block's directory kept open.
        {"a block that runs off the end",
         test::BuildArchive({{{"DIR", {Stored("A", "x")}, 536870912}}}), 100},
        // Inside a stored entry's data, the output file open.
        {"a stored entry cut short",
         test::BuildArchive({{{"DIR", {test::Sized(Stored("A", "xyz"), 100000, {})}}}}), 100},
        // Inside a compressed entry that has handed buffers to the writer.
        {"a compressed entry cut short",
         Cut(test::BuildArchive({{{"DIR",
                                   {test::Compressed("A", test::PackStream(big),
                                                     static_cast<std::int32_t>(big.size()))}}}}),
             3),
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        test::InTempDirectory here;
        test::WriteFile(here.Dir() / "IN.ARC", c.Archive);
        const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(console, 0);
        const std::set<std::string> before = test::OpenDescriptors();
        auto run = std::make_unique<RunObjects>();
        PrepareConsole(run->Channels, console);
        test::TrapEnd(run->Channels);
        const int status = test::EndStatus([&] { EXPECT_EQ(kalderex::Run(*run, {"IN.ARC"}), 0); });
        EXPECT_EQ(status, c.Status == 0 ? -1 : c.Status);
        run.reset();
        EXPECT_EQ(test::OpenDescriptors(), before);
        ::close(console);
    }
}

}  // namespace
}  // namespace kalderex
