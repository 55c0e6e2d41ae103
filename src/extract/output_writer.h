// The output file's writer: what happens to a buffer handed over. Two
// implementations, picked by the build like the hosts: writer_thread.cpp
// writes from a thread of its own while the next buffer fills;
// writer_inline.cpp (hosts without threads, the browser) writes at the
// hand-over itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/output_file.h"

namespace kalderex {

// Waits until at most pending writes handed over are not done yet; the
// code of a write that failed, or 0.
int WaitForWriter(OutputFile& output, std::uint64_t pending = 0);
// Queues the write of count bytes (the queue must have room: at most
// OutputBufferCount - 1 writes wait), or writes them here and now; a code
// when that write failed.
int HandOverWrite(OutputFile& output, const unsigned char* bytes, std::size_t count);
// After a write that found the disk full and the room made ahead freed:
// waits for every write handed over, then writes, here and now, the rest of
// the one that failed and those dropped behind it. 0, or the code of a
// write that failed again.
int RetryWrites(OutputFile& output);
// Forgets a failure of the previous file's writes.
void ResetWriter(OutputFile& output);
// Stops the writer, if it runs; the writes queued are done first.
void StopWriter(OutputFile& output);

}  // namespace kalderex
