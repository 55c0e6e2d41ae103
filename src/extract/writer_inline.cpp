// The writer of a build without threads: every hand-over is a write.
#include "extract/output_writer.h"

namespace kalderex {

struct OutputWriter {};

int WaitForWriter(OutputFile&, std::uint64_t) { return 0; }

int HandOverWrite(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    return host::WriteAll(output.File, bytes, count);
}

void ResetWriter(OutputFile&) {}

void StopWriter(OutputFile&) {}

}  // namespace kalderex
