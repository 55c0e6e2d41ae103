// The archive file and its readers. Every read is tested at once: the end of
// the archive aborts the run with 100, a read the operating system refuses
// with its code. Reads go through two 64 KiB windows; the position the
// readers report and accept is always the exact byte position of the next
// read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archive/name.h"
#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

inline constexpr std::size_t ArchiveBufferSize = 64 * 1024;
// A block read of at least this size that finds nothing buffered goes
// straight into its destination; a smaller one fills a window first.
inline constexpr std::size_t DirectReadSize = 16 * 1024;

// Bytes[0, Filled) hold the archive bytes from Start on.
struct ArchiveWindow {
    std::uint64_t Start = 0;
    std::size_t Filled = 0;
    std::array<unsigned char, ArchiveBufferSize> Bytes;
};

struct Archive {
    Channels* AbortTo = nullptr;  // where a failed read ends the run
    host::FileHandle File = host::NoFile;
    std::uint64_t Position = 0;  // the archive position of the next read
    // The extraction pass reads two places forward in turn: the entry table
    // and the data areas. Each keeps a window of its own, so neither the
    // move to an entry's data nor the move back costs a read while the
    // bytes are in its window. Current is the window the readers use; a
    // move to a place neither holds makes the other one current, and that
    // is the one the next fill replaces.
    std::array<ArchiveWindow, 2> Windows;
    std::size_t Current = 0;
};

// Opens the file at the path for reading only. An empty path gives false
// without touching the file system; so does a path that is not a regular
// file, and a file that is one of those refused (the open log: the run
// never reads its own output). On success the archive is at position 0.
bool OpenArchive(Archive& archive, const std::string& path,
                 std::span<const host::FileIdentity> refused = {});
// Takes over a file opened for reading, at position 0 with nothing
// buffered: what OpenArchive does once the file is open.
void AttachArchive(Archive& archive, host::FileHandle file);
void CloseArchive(Archive& archive);

inline bool WindowHolds(const ArchiveWindow& window, std::uint64_t position) {
    return position >= window.Start && position - window.Start < window.Filled;
}

// The bytes the current window holds from the current position on (0 when
// the position lies outside it), for readers that consume them in place.
inline std::size_t BufferedBytes(const Archive& archive) {
    const ArchiveWindow& window = archive.Windows[archive.Current];
    return WindowHolds(window, archive.Position)
               ? window.Filled - static_cast<std::size_t>(archive.Position - window.Start)
               : 0;
}
inline const unsigned char* BufferedData(const Archive& archive) {
    const ArchiveWindow& window = archive.Windows[archive.Current];
    return window.Bytes.data() + (archive.Position - window.Start);
}

// Fills the current window from the current position on; false at the end
// of the archive. A read failure aborts the run.
bool RefillArchive(Archive& archive);

unsigned char ReadByteSlowly(Archive& archive);

inline unsigned char ReadByte(Archive& archive) {
    if (BufferedBytes(archive) > 0) {
        unsigned char byte = *BufferedData(archive);
        ++archive.Position;
        return byte;
    }
    return ReadByteSlowly(archive);
}

// Big-endian, two's complement: the first byte read is the most significant.
std::int32_t ReadLong(Archive& archive);
// Big-endian, unsigned: 0 to 65535, never negative.
std::int32_t ReadWord(Archive& archive);
// A length byte, then that many bytes, taken unchanged.
Name ReadName(Archive& archive);

// Reads up to count bytes into destination and sets got to the number
// delivered, fewer than count only at the end of the archive or before a
// failure; the position moves on by got. Returns 0, or the code of a read
// the operating system refused (got then counts the bytes before it). What
// the current window holds is copied from it; the rest is read straight
// into the destination when it is at least DirectReadSize bytes, otherwise
// through the window.
int ReadUpTo(Archive& archive, void* destination, std::size_t count, std::size_t& got);

// Reads exactly count bytes into destination; fewer ends the run with 100,
// a refused read with its code. A count of 0 reads nothing.
void ReadBlock(Archive& archive, void* destination, std::size_t count);

inline std::uint64_t ArchivePosition(const Archive& archive) { return archive.Position; }
inline void MoveArchive(Archive& archive, std::uint64_t position) {
    archive.Position = position;
    if (!WindowHolds(archive.Windows[archive.Current], position)) archive.Current ^= 1;
}

}  // namespace kalderex
