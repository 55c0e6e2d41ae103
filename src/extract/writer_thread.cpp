// The writer of a build with threads: a thread of its own writes the
// buffers handed over while the next one fills.
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "extract/output_writer.h"
#include "host/process.h"
#include "report/channels.h"

namespace kalderex {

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
    // are dropped, so the file never holds a gap. FailedWrite is its number,
    // FailedDone how many of its bytes went to the file.
    int Failure = 0;
    std::uint64_t FailedWrite = 0;
    std::size_t FailedDone = 0;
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
        std::size_t written = 0;
        int code = drop ? 0 : host::WriteAll(write.File, write.Bytes, write.Count, written);
        lock.lock();
        if (code != 0) {
            writer.Failure = code;
            writer.FailedWrite = writer.Completed;
            writer.FailedDone = written;
        }
        ++writer.Completed;
        writer.Changed.notify_all();
    }
}

}  // namespace

int WaitForWriter(OutputFile& output, std::uint64_t pending) {
    if (output.Writer == nullptr) return 0;
    OutputWriter& writer = *output.Writer;
    std::unique_lock lock(writer.Lock);
    writer.Changed.wait(lock, [&] { return writer.Submitted - writer.Completed <= pending; });
    return writer.Failure;
}

// Where no thread can be started, the bytes are written here and now.
int HandOverWrite(OutputFile& output, const unsigned char* bytes, std::size_t count) {
    if (output.Writer == nullptr) {
        auto* writer = new OutputWriter;
        // Started with the signals kept away, so that none reaches it
        // before it runs.
        host::BlockSignalsInThisThread();
        try {
            writer->Thread = std::thread(RunWriter, std::ref(*writer));
        } catch (const std::system_error&) {
            host::UnblockSignalsInThisThread();
            delete writer;
            return WriteMakingRoom(*output.AbortTo, output.File, bytes, count);
        }
        host::UnblockSignalsInThisThread();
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

int RetryWrites(OutputFile& output) {
    if (output.Writer == nullptr) return 0;
    OutputWriter& writer = *output.Writer;
    std::unique_lock lock(writer.Lock);
    writer.Changed.wait(lock, [&] { return writer.Completed == writer.Submitted; });
    // The buffers of these writes are not filled again before they are
    // written: the one that failed was handed over at most two hand-overs
    // ago, and the hand-over waits for it before it reuses its buffer.
    for (std::uint64_t at = writer.FailedWrite; writer.Failure != 0 && at < writer.Submitted;
         ++at) {
        const OutputWriter::Write& write = writer.Queue[at % writer.Queue.size()];
        const std::size_t from = at == writer.FailedWrite ? writer.FailedDone : 0;
        if (int code = host::WriteAll(write.File, write.Bytes + from, write.Count - from))
            return code;
    }
    writer.Failure = 0;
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

}  // namespace kalderex
