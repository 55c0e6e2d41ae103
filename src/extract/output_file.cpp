#include "extract/output_file.h"

#include <cstring>

#include "report/abort.h"

namespace kalderex {
namespace {

// The abort path's part: whatever the buffer still holds goes to the file,
// failures ignored (the run is ending with its own code already).
void WriteOutPending(void* context) {
    auto& output = *static_cast<OutputFile*>(context);
    if (output.File == host::NoFile || output.Written >= output.Used) return;
    (void)host::WriteAll(output.File, output.Bytes.data() + output.Written,
                         output.Used - output.Written);
    output.Written = output.Used;
}

// Writes count bytes to the file or ends the run.
void WriteToFile(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    ++output.Writes;
    if (int code = host::WriteAll(output.File, bytes, count)) {
        AbortRun(*output.AbortTo, code, "WriteOutput");
    }
}

}  // namespace

void AttachOutput(OutputFile& output, host::FileHandle file) {
    output.File = file;
    output.Used = 0;
    output.Written = 0;
    output.Writes = 0;
    output.AbortTo->Cleanup = {WriteOutPending, &output};
}

void FlushOutput(OutputFile& output) {
    if (output.Written >= output.Used) return;
    std::size_t from = output.Written;
    // Marked as handed over first: after a failed write the abort path must
    // not write the same bytes a second time.
    output.Written = output.Used;
    WriteToFile(output, output.Bytes.data() + from, output.Used - from);
}

unsigned char* OutputSpace(OutputFile& output, std::size_t count) {
    if (OutputBufferSize - output.Used < count) {
        FlushOutput(output);
        std::size_t keep = output.Used < OutputHistorySize ? output.Used : OutputHistorySize;
        std::memmove(output.Bytes.data(), output.Bytes.data() + output.Used - keep, keep);
        output.Used = keep;
        output.Written = keep;
    }
    return output.Bytes.data() + output.Used;
}

void WriteOutput(OutputFile& output, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    if (count <= OutputBufferSize - OutputHistorySize) {
        std::memcpy(OutputSpace(output, count), from, count);
        CommitOutput(output, count);
        return;
    }
    // Larger than the buffer: straight to the file, and its tail becomes
    // the history.
    FlushOutput(output);
    WriteToFile(output, from, count);
    std::size_t keep = OutputHistorySize;
    std::memcpy(output.Bytes.data(), from + count - keep, keep);
    output.Used = keep;
    output.Written = keep;
}

std::int64_t OutputSize(OutputFile& output) {
    FlushOutput(output);
    std::int64_t size = 0;
    if (int code = host::FileSize(output.File, size)) AbortRun(*output.AbortTo, code, "OutputSize");
    return size;
}

void CloseOutput(OutputFile& output) {
    FlushOutput(output);
    output.AbortTo->Cleanup = {};
    host::FileHandle file = output.File;
    output.File = host::NoFile;
    output.Used = 0;
    output.Written = 0;
    if (int code = host::Close(file)) AbortRun(*output.AbortTo, code, "CloseOutput");
}

}  // namespace kalderex
