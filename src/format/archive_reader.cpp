/*
 * Turns a byte source into the format's fields. The field readers go byte by byte through
 * ReadByte, which refills the current window when it runs dry, while block reads copy from the
 * window and may bypass it for a large remainder. All of them share Position, which advances only
 * by bytes delivered, so different readers can follow one another freely. AttachSource has to run
 * before the first read.
 */
#include "format/archive_reader.h"

#include <cstring>

#include "format/error_codes.h"

namespace kalderex {
namespace {

int ReadMemory(void* context, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& got) {
    const auto& bytes = *static_cast<const MemoryBytes*>(context);
    got = 0;
    // Tested in 64 bits first, so the subtraction cannot wrap and the cast loses nothing.
    if (offset >= bytes.Size) return 0;
    const std::size_t left = bytes.Size - static_cast<std::size_t>(offset);
    got = count < left ? count : left;
    if (got > 0) std::memcpy(buffer, bytes.Data + offset, got);
    return 0;
}

// Reads into the current window from the current position on; a refused
// read fails at the named operation.
Status FillWindow(ArchiveReader& reader, const char* operation) {
    ArchiveWindow& window = reader.Windows[reader.Current];
    std::size_t got = 0;
    const int code = reader.Source.ReadAt(reader.Source.Context, window.Bytes.data(),
                                          window.Bytes.size(), reader.Position, got);
    RETURN_ERROR_IF(code != 0, code, operation, reader.Position);
    window.Start = reader.Position;
    window.Filled = got;
    return {};
}

}  // namespace

ByteSource MemorySource(const MemoryBytes& bytes) {
    return {ReadMemory, const_cast<MemoryBytes*>(&bytes)};
}

void AttachSource(ArchiveReader& reader, ByteSource source) {
    reader.Source = source;
    reader.Position = 0;
    // Start can stay stale: with Filled at 0, WindowHolds is false for every position.
    for (ArchiveWindow& window : reader.Windows) window.Filled = 0;
    reader.Current = 0;
}

Status RefillArchive(ArchiveReader& reader) { return FillWindow(reader, "ReadByte"); }

Status ReadByteSlowly(ArchiveReader& reader, unsigned char& byte) {
    if (BufferedBytes(reader) == 0) {
        FORWARD_IF_ERROR(FillWindow(reader, "ReadByte"));
        // A fill that succeeds but buffers nothing means the end of the source.
        RETURN_ERROR_IF(BufferedBytes(reader) == 0, ShortRead, "ReadByte", reader.Position);
    }
    return ReadByte(reader, byte);
}

Status ReadLong(ArchiveReader& reader, std::int32_t& value) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char byte = 0;
        FORWARD_IF_ERROR(ReadByte(reader, byte));
        // Collected unsigned, so no shift touches a sign bit: FF FF FF FE becomes -2.
        bits = (bits << 8) | byte;
    }
    value = static_cast<std::int32_t>(bits);
    return {};
}

Status ReadWord(ArchiveReader& reader, std::int32_t& value) {
    unsigned char high = 0;
    unsigned char low = 0;
    FORWARD_IF_ERROR(ReadByte(reader, high));
    FORWARD_IF_ERROR(ReadByte(reader, low));
    // The bytes 12 34 (hex) give 4660.
    value = (std::int32_t{high} << 8) | low;
    return {};
}

Status ReadName(ArchiveReader& reader, Name& name) {
    name = Name();
    unsigned char length = 0;
    FORWARD_IF_ERROR(ReadByte(reader, length));
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = 0;
        FORWARD_IF_ERROR(ReadByte(reader, byte));
        name.Append(static_cast<char>(byte));
    }
    return {};
}

Status ReadUpTo(ArchiveReader& reader, void* destination, std::size_t count, std::size_t& got) {
    auto* out = static_cast<unsigned char*>(destination);
    got = 0;
    while (got < count) {
        std::size_t buffered = BufferedBytes(reader);
        if (buffered == 0) {
            // Only the remainder counts: with 5000 bytes buffered, a count of 20000 leaves 15000
            // and refills the window, while 30000 leaves 25000 and is read directly.
            if (count - got >= DirectReadSize) break;
            FORWARD_IF_ERROR(FillWindow(reader, "ReadBlock"));
            // The source has ended: got stays short and ReadBlock, not this function, makes that a
            // failure.
            if (BufferedBytes(reader) == 0) return {};
            continue;
        }
        std::size_t take = buffered < count - got ? buffered : count - got;
        std::memcpy(out + got, BufferedData(reader), take);
        reader.Position += take;
        got += take;
    }
    if (got == count) return {};
    std::size_t direct = 0;
    const std::uint64_t at = reader.Position;
    const int code =
        reader.Source.ReadAt(reader.Source.Context, out + got, count - got, at, direct);
    // Advanced before the code is tested, so bytes delivered ahead of a refusal still count and
    // the error names the position behind them.
    reader.Position += direct;
    got += direct;
    RETURN_ERROR_IF(code != 0, code, "ReadBlock", at + direct);
    return {};
}

Status ReadBlock(ArchiveReader& reader, void* destination, std::size_t count) {
    std::size_t got = 0;
    FORWARD_IF_ERROR(ReadUpTo(reader, destination, count, got));
    RETURN_ERROR_IF(got < count, ShortRead, "ReadBlock", reader.Position);
    return {};
}

}  // namespace kalderex
