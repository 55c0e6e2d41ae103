// The archive file and its readers. Every read is tested at once: the end of
// the archive aborts the run with 100, a read the operating system refuses
// with its code. Reads go through a 64 KiB buffer; the position the readers
// report and accept is always the exact byte position of the next read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/name.h"
#include "host/files.h"
#include "report/channels.h"

namespace kalderex {

inline constexpr std::size_t ArchiveBufferSize = 64 * 1024;

struct Archive {
    Channels* Report = nullptr;  // where a failed read ends the run
    host::FileHandle File = host::NoFile;
    std::uint64_t Position = 0;  // the archive position of the next read
    // Buffer[0, Filled) holds the archive bytes from BufferStart on. A move
    // keeps the buffer, so returning into it costs no read.
    std::uint64_t BufferStart = 0;
    std::size_t Filled = 0;
    std::array<unsigned char, ArchiveBufferSize> Buffer;
};

// Opens the file at the path for reading only. An empty path gives false
// without touching the file system; so does a path that is not a regular
// file. On success the archive is at position 0.
bool OpenArchive(Archive& archive, const std::string& path);
void CloseArchive(Archive& archive);

// The bytes the buffer holds from the current position on (0 when the
// position lies outside it), for readers that consume them in place.
inline std::size_t BufferedBytes(const Archive& archive) {
    std::uint64_t offset = archive.Position - archive.BufferStart;
    return archive.Position >= archive.BufferStart && offset < archive.Filled
               ? archive.Filled - static_cast<std::size_t>(offset)
               : 0;
}
inline const unsigned char* BufferedData(const Archive& archive) {
    return archive.Buffer.data() + (archive.Position - archive.BufferStart);
}

// Fills the buffer from the current position on; false at the end of the
// archive. A read failure aborts the run.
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

// Reads exactly count bytes into destination; fewer ends the run with 100.
// A count of 0 reads nothing. Bytes outside the buffer are read straight
// into the destination, so the buffer stays where it is.
void ReadBlock(Archive& archive, void* destination, std::size_t count);

inline std::uint64_t ArchivePosition(const Archive& archive) { return archive.Position; }
inline void MoveArchive(Archive& archive, std::uint64_t position) { archive.Position = position; }

}  // namespace kalderex
