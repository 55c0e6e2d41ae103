// The writer of a build without threads: every hand-over is a write.
#include "extract/output_writer.h"

namespace kalderex {

struct OutputWriter {};

int WaitForWriter(OutputFile&, std::uint64_t) { return 0; }

int HandOverWrite(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    return WriteMakingRoom(*output.AbortTo, output.File, bytes, count);
}

int RetryWrites(OutputFile&) { return 0; }

void ResetWriter(OutputFile&) {}

void StopWriter(OutputFile&) {}

}  // namespace kalderex
