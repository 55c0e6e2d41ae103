#include "extract/output_file.h"

#include <cassert>
#include <cstring>

#include "extract/output_writer.h"
#include "host/error_codes.h"
#include "report/abort.h"

namespace kalderex {
namespace {

Status WriteFailed(OutputFile& output, int code) {
    output.Failed = code;
    return {code, "WriteOutput", 0};
}

// The abort path's first part: the writer's failure, if it has not been
// reported yet, is the failure of the run.
int SettlePending(void* context) {
    auto& output = *static_cast<OutputFile*>(context);
    if (output.Failed != 0) return 0;
    output.Failed = WaitForWriter(output);
    return output.Failed;
}

// The abort path's second part: whatever the buffer still holds goes to the
// file behind what the writer has written, failures ignored (the run is
// ending with its own code already). After a failed write nothing more is
// written, so the file never holds a gap.
void WriteOutPending(void* context) {
    auto& output = *static_cast<OutputFile*>(context);
    if (output.File == host::NoFile) return;
    if (output.Failed == 0) output.Failed = WaitForWriter(output);
    if (output.Failed != 0 || output.Written >= output.Used) return;
    (void)host::WriteAll(output.File, output.Bytes + output.Written, output.Used - output.Written);
    output.Written = output.Used;
}

}  // namespace

OutputFile::OutputFile() { Bytes = Buffers[0].data(); }

OutputFile::~OutputFile() {
    StopWriter(*this);
    if (File != host::NoFile) (void)host::Close(File);
}

void AttachOutput(OutputFile& output, host::FileHandle file) {
    output.File = file;
    output.Used = 0;
    output.Written = 0;
    output.Failed = 0;
    ResetWriter(output);
    output.AbortTo->Cleanup = {WriteOutPending, &output, SettlePending};
}

namespace {

// The writer's failure after a wait, or 0; a full disk is met once more
// after the work ahead has given its room back.
int WriterOutcome(OutputFile& output, int code) {
    if (code == ShortWrite && MakeRoom(*output.AbortTo)) code = RetryWrites(output);
    return code;
}

}  // namespace

Status OutputFile::Flush() {
    if (Failed == 0) {
        if (int code = WriterOutcome(*this, WaitForWriter(*this))) return WriteFailed(*this, code);
    }
    if (Written >= Used) return {};
    std::size_t from = Written;
    // Marked as handed over first: after a failed write the abort path must
    // not write the same bytes a second time.
    Written = Used;
    if (int code = WriteMakingRoom(*AbortTo, File, Bytes + from, Used - from))
        return WriteFailed(*this, code);
    return {};
}

Status OutputFile::HandOver() {
    // The next buffer was handed over OutputBufferCount - 1 times ago: it is
    // free once no more than the writes of the others wait. It starts with
    // the history, and this one goes to the writer.
    if (Failed == 0) {
        if (int code = WriterOutcome(*this, WaitForWriter(*this, OutputBufferCount - 2)))
            return WriteFailed(*this, code);
    }
    std::size_t next = (Current + 1) % OutputBufferCount;
    unsigned char* to = Buffers[next].data();
    std::size_t keep = Used < OutputHistorySize ? Used : OutputHistorySize;
    std::memcpy(to, Bytes + Used - keep, keep);
    std::size_t from = Written;
    std::size_t pending = Used - from;
    unsigned char* full = Bytes;
    Current = next;
    Bytes = to;
    Used = keep;
    Written = keep;
    if (pending > 0) {
        if (int code = HandOverWrite(*this, full + from, pending)) return WriteFailed(*this, code);
    }
    return {};
}

void FlushOutput(OutputFile& output) { EndRunOn(*output.AbortTo, output.Flush()); }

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
