// Reading an archive: the readers of the format's fields (ReadByte,
// ReadWord, ReadLong, ReadName, ReadBlock, ReadUpTo) over a byte source,
// which is the archive file for the tool and a memory buffer for a test, a
// fuzz target or a benchmark. Every read is tested at once and a failure is
// returned, never acted on: the end of the source gives ShortRead (100), a
// read the source refuses gives the source's code, both with the name of
// the reader and the position of the read. Reads go through two 64 KiB
// windows; the position the readers report and accept is always the exact
// byte position of the next read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/name.h"
#include "format/status.h"

namespace kalderex {

// Where the archive's bytes come from. ReadAt reads up to count bytes at
// offset into buffer and sets got; got is less than count only at the end
// of the source. It returns 0, or the code of a refused read (got then
// counts the bytes delivered before it).
struct ByteSource {
    int (*ReadAt)(void* context, void* buffer, std::size_t count, std::uint64_t offset,
                  std::size_t& got) = nullptr;
    void* Context = nullptr;
};

// Bytes held in memory, read as an archive. The source reads through the
// record itself, so the record and its bytes must outlive every reader made
// on them; a record made for the call alone is refused.
struct MemoryBytes {
    const unsigned char* Data = nullptr;
    std::size_t Size = 0;
};
ByteSource MemorySource(const MemoryBytes& bytes);
ByteSource MemorySource(const MemoryBytes&& bytes) = delete;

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

struct ArchiveReader {
    ByteSource Source;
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

// Starts reading the source from position 0 with nothing buffered.
void AttachSource(ArchiveReader& reader, ByteSource source);

inline bool WindowHolds(const ArchiveWindow& window, std::uint64_t position) {
    return position >= window.Start && position - window.Start < window.Filled;
}

// The bytes the current window holds from the current position on (0 when
// the position lies outside it), for readers that consume them in place.
inline std::size_t BufferedBytes(const ArchiveReader& reader) {
    const ArchiveWindow& window = reader.Windows[reader.Current];
    return WindowHolds(window, reader.Position)
               ? window.Filled - static_cast<std::size_t>(reader.Position - window.Start)
               : 0;
}
inline const unsigned char* BufferedData(const ArchiveReader& reader) {
    const ArchiveWindow& window = reader.Windows[reader.Current];
    return window.Bytes.data() + (reader.Position - window.Start);
}

// Fills the current window from the current position on; at the end of the
// source the window is left empty, which is no failure. A refused read
// fails as ReadByte.
Status RefillArchive(ArchiveReader& reader);

Status ReadByteSlowly(ArchiveReader& reader, unsigned char& byte);

inline Status ReadByte(ArchiveReader& reader, unsigned char& byte) {
    if (BufferedBytes(reader) > 0) {
        byte = *BufferedData(reader);
        ++reader.Position;
        return {};
    }
    return ReadByteSlowly(reader, byte);
}

// Big-endian, two's complement: the first byte read is the most significant.
Status ReadLong(ArchiveReader& reader, std::int32_t& value);
// Big-endian, unsigned: 0 to 65535, never negative.
Status ReadWord(ArchiveReader& reader, std::int32_t& value);
// A length byte, then that many bytes, taken unchanged.
Status ReadName(ArchiveReader& reader, Name& name);

// Reads up to count bytes into destination and sets got to the number
// delivered, fewer than count only at the end of the source or before a
// refused read, which fails as ReadBlock; the position moves on by got.
// The end of the source is no failure here. What the current window holds
// is copied from it; the rest is read straight into the destination when
// it is at least DirectReadSize bytes, otherwise through the window.
Status ReadUpTo(ArchiveReader& reader, void* destination, std::size_t count, std::size_t& got);

// Reads exactly count bytes into destination; fewer fails with ShortRead
// as ReadBlock. A count of 0 reads nothing.
Status ReadBlock(ArchiveReader& reader, void* destination, std::size_t count);

inline std::uint64_t ArchivePosition(const ArchiveReader& reader) { return reader.Position; }
inline void MoveArchive(ArchiveReader& reader, std::uint64_t position) {
    reader.Position = position;
    if (!WindowHolds(reader.Windows[reader.Current], position)) reader.Current ^= 1;
}

}  // namespace kalderex
