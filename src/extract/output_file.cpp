#include "extract/output_file.h"

#include <cassert>
#include <cstring>

#include "host/error_codes.h"
#include "host/process.h"
#include "report/abort.h"

#if KALDEREX_WRITER_THREAD
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace kalderex {

#if KALDEREX_WRITER_THREAD

// The filled buffers go to the thread in order, up to OutputBufferCount - 1
// of them waiting at once, so that the thread finds the next write queued
// when one ends instead of waiting for the decoder or the copy to hand it
// over. The thread lives as long as the OutputFile, from its first
// hand-over on, so a run of many small files never starts it.
struct OutputWriter {
    struct Write {
        host::FileHandle File = host::NoFile;
        const unsigned char* Bytes = nullptr;
        std::size_t Count = 0;
    };
    std::mutex Lock;
    std::condition_variable Changed;
    // Writes Queue[Completed % size] up to Queue[(Submitted - 1) % size] wait.
    std::array<Write, OutputBufferCount> Queue;
    std::uint64_t Submitted = 0;
    std::uint64_t Completed = 0;
    // The code of the first write that failed: the writes queued behind it
    // are dropped, so the file never holds a gap.
    int Failure = 0;
    bool Stop = false;
    std::thread Thread;
};

namespace {

void RunWriter(OutputWriter& writer) {
    // Signals go to the main thread, which acts on their flags.
    host::BlockSignalsInThisThread();
    std::unique_lock lock(writer.Lock);
    for (;;) {
        writer.Changed.wait(lock,
                            [&] { return writer.Completed < writer.Submitted || writer.Stop; });
        if (writer.Completed == writer.Submitted) return;
        OutputWriter::Write write = writer.Queue[writer.Completed % writer.Queue.size()];
        bool drop = writer.Failure != 0;
        lock.unlock();
        int code = drop ? 0 : host::WriteAll(write.File, write.Bytes, write.Count);
        lock.lock();
        if (code != 0) writer.Failure = code;
        ++writer.Completed;
        writer.Changed.notify_all();
    }
}

// Waits until at most pending writes handed over are not done yet; the
// code of a write that failed, or 0.
int WaitForWriter(OutputFile& output, std::uint64_t pending = 0) {
    if (output.Writer == nullptr) return 0;
    OutputWriter& writer = *output.Writer;
    std::unique_lock lock(writer.Lock);
    writer.Changed.wait(lock, [&] { return writer.Submitted - writer.Completed <= pending; });
    return writer.Failure;
}

// Queues the write of count bytes; the queue must have room. Where no
// thread can be started, the bytes are written here and now.
int HandOver(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    if (output.Writer == nullptr) {
        auto* writer = new OutputWriter;
        try {
            writer->Thread = std::thread(RunWriter, std::ref(*writer));
        } catch (const std::system_error&) {
            delete writer;
            return host::WriteAll(output.File, bytes, count);
        }
        output.Writer = writer;
    }
    OutputWriter& writer = *output.Writer;
    {
        std::lock_guard lock(writer.Lock);
        writer.Queue[writer.Submitted % writer.Queue.size()] = {output.File, bytes, count};
        ++writer.Submitted;
    }
    writer.Changed.notify_all();
    return 0;
}

void ResetWriter(OutputFile& output) {
    if (output.Writer == nullptr) return;
    std::lock_guard lock(output.Writer->Lock);
    output.Writer->Failure = 0;
}

void StopWriter(OutputFile& output) {
    OutputWriter* writer = output.Writer;
    if (writer == nullptr) return;
    {
        std::lock_guard lock(writer->Lock);
        writer->Stop = true;
    }
    writer->Changed.notify_all();
    writer->Thread.join();
    delete writer;
    output.Writer = nullptr;
}

}  // namespace

#else  // no threads: every hand-over is a write

struct OutputWriter {};

namespace {

int WaitForWriter(OutputFile&, std::uint64_t = 0) { return 0; }
int HandOver(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    return host::WriteAll(output.File, bytes, count);
}
void ResetWriter(OutputFile&) {}
void StopWriter(OutputFile&) {}

}  // namespace

#endif

namespace {

[[noreturn]] void FailWrite(OutputFile& output, int code) {
    output.Failed = code;
    AbortRun(*output.AbortTo, code, "WriteOutput");
}

// Waits for the writer; a write that failed ends the run.
void SettleWrites(OutputFile& output) {
    if (output.Failed != 0) return;
    if (int code = WaitForWriter(output)) FailWrite(output, code);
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

OutputFile::~OutputFile() { StopWriter(*this); }

void AttachOutput(OutputFile& output, host::FileHandle file) {
    output.File = file;
    output.Used = 0;
    output.Written = 0;
    output.Failed = 0;
    ResetWriter(output);
    output.AbortTo->Cleanup = {WriteOutPending, &output, SettlePending};
}

void FlushOutput(OutputFile& output) {
    SettleWrites(output);
    if (output.Written >= output.Used) return;
    std::size_t from = output.Written;
    // Marked as handed over first: after a failed write the abort path must
    // not write the same bytes a second time.
    output.Written = output.Used;
    if (int code = host::WriteAll(output.File, output.Bytes + from, output.Used - from)) {
        FailWrite(output, code);
    }
}

unsigned char* OutputSpace(OutputFile& output, std::size_t count) {
    assert(count <= OutputBufferSize - OutputHistorySize);
    if (OutputBufferSize - output.Used < count) {
        // The next buffer was handed over OutputBufferCount - 1 times ago:
        // it is free once no more than the writes of the others wait. It
        // starts with the history, and this one goes to the writer.
        if (output.Failed == 0) {
            if (int code = WaitForWriter(output, OutputBufferCount - 2)) FailWrite(output, code);
        }
        std::size_t next = (output.Current + 1) % OutputBufferCount;
        unsigned char* to = output.Buffers[next].data();
        std::size_t keep = output.Used < OutputHistorySize ? output.Used : OutputHistorySize;
        std::memcpy(to, output.Bytes + output.Used - keep, keep);
        std::size_t from = output.Written;
        std::size_t pending = output.Used - from;
        unsigned char* full = output.Bytes;
        output.Current = next;
        output.Bytes = to;
        output.Used = keep;
        output.Written = keep;
        if (pending > 0) {
            if (int code = HandOver(output, full + from, pending)) FailWrite(output, code);
        }
    }
    return output.Bytes + output.Used;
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
