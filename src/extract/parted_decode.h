// A compressed entry of megabytes decoded ahead by several workers at once.
//
// Its worker reads the chunk headers only (ScanChunks), cuts the stream into
// parts of whole chunks of about 64 KiB each (every chunk starts from a
// fresh ring, so a part decodes on its own), and every free worker takes
// parts and decodes them into buffers of their own, at most MostInFlight at
// a time. One worker at a time writes the decoded parts in order, each at
// its place in the entry's file, which is known once every part before it
// is decoded. One entry is decoded so at a time; any other, and one of more
// than 65,536 chunks, is decoded whole by its worker.
//
// Any failure (a stream that ends early, a refused read or write, a stop)
// fails the whole entry, which the serial path then decodes and meets as
// it meets it on one processor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "extract/file_sink.h"
#include "format/archive_reader.h"
#include "format/status.h"
#include "host/files.h"

namespace kalderex {

struct PartedEntry;

// What the workers ahead share for decoding in parts. Its fields, and those
// of the entry on it, are read and written under the work ahead's lock.
struct PartsBoard {
    std::mutex& Lock;
    std::condition_variable& WorkAdded;  // a part may be taken
    std::condition_variable& WorkDone;   // the entry is written, or has failed
    const std::atomic<bool>& Cancel;     // the work ahead is thrown away
    std::size_t Workers = 0;             // the workers there are
    std::size_t MostInFlight = 0;        // parts taken and not yet written
    PartedEntry* Entry = nullptr;        // the entry decoded in parts, or none
};

// Decodes a compressed entry of compressedSize bytes of chunk stream, from
// the reader's position on, into the file made for it: in parts, on this worker
// and every other that takes one (TakePart), when the entry is large enough
// to gain from it, other workers are there and no other entry is decoded in
// parts; whole through the sink otherwise. fileSize, the entry's, says how
// much room to make at first. Sets bytesRead as
// DecodeCompressed does. A failure leaves the file to be removed.
Status DecodeAhead(PartsBoard& board, ArchiveReader& reader, FileSink& sink, host::FileHandle file,
                   std::int32_t compressedSize, std::int32_t fileSize, std::int64_t& bytesRead,
                   const StopCheck& stop);

// A free worker's share: when a part of the entry on the board may be
// taken, decodes it (and writes the parts that are ready) with the
// worker's reader and returns true; false with nothing done otherwise.
// Called and returning with the lock held; it is let go while the part
// decodes and while parts are written.
bool TakePart(PartsBoard& board, std::unique_lock<std::mutex>& lock, ArchiveReader& reader);

}  // namespace kalderex
