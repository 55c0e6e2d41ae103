#include "archive/archive.h"

#include <cstring>

#include "host/error_codes.h"
#include "report/abort.h"

namespace kalderex {

bool OpenArchive(Archive& archive, const std::string& path,
                 std::span<const host::FileIdentity> refused) {
    if (path.empty()) return false;
    host::FileHandle file = host::NoFile;
    if (host::OpenForReading(path, file) != 0) return false;
    host::FileIdentity opened;
    const bool known = host::Identify(file, opened) == 0;
    for (const host::FileIdentity& identity : refused) {
        if (known && opened == identity) {
            (void)host::Close(file);
            return false;
        }
    }
    AttachArchive(archive, file);
    return true;
}

void AttachArchive(Archive& archive, host::FileHandle file) {
    archive.File = file;
    archive.Position = 0;
    for (ArchiveWindow& window : archive.Windows) window.Filled = 0;
    archive.Current = 0;
}

void CloseArchive(Archive& archive) {
    host::FileHandle file = archive.File;
    archive.File = host::NoFile;
    if (int code = host::Close(file)) AbortRun(*archive.AbortTo, code, "CloseArchive");
}

namespace {

// Reads into the current window from the current position on; a refused
// read ends the run at the named operation. False at the end of the archive.
bool FillWindow(Archive& archive, const char* operation) {
    ArchiveWindow& window = archive.Windows[archive.Current];
    std::size_t got = 0;
    if (int code = host::ReadAt(archive.File, window.Bytes.data(), window.Bytes.size(),
                                archive.Position, got)) {
        AbortRun(*archive.AbortTo, code, operation);
    }
    window.Start = archive.Position;
    window.Filled = got;
    return got > 0;
}

}  // namespace

bool RefillArchive(Archive& archive) { return FillWindow(archive, "ReadByte"); }

unsigned char ReadByteSlowly(Archive& archive) {
    if (BufferedBytes(archive) == 0 && !FillWindow(archive, "ReadByte")) {
        AbortRun(*archive.AbortTo, ShortRead, "ReadByte");
    }
    return ReadByte(archive);
}

std::int32_t ReadLong(Archive& archive) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | ReadByte(archive);
    return static_cast<std::int32_t>(value);
}

std::int32_t ReadWord(Archive& archive) {
    std::int32_t high = ReadByte(archive);
    return (high << 8) | ReadByte(archive);
}

Name ReadName(Archive& archive) {
    Name name;
    std::size_t length = ReadByte(archive);
    for (std::size_t i = 0; i < length; ++i) name.Append(static_cast<char>(ReadByte(archive)));
    return name;
}

int ReadUpTo(Archive& archive, void* destination, std::size_t count, std::size_t& got) {
    auto* out = static_cast<unsigned char*>(destination);
    got = 0;
    while (got < count) {
        std::size_t buffered = BufferedBytes(archive);
        if (buffered == 0) {
            if (count - got >= DirectReadSize) break;
            std::size_t filled = 0;
            ArchiveWindow& window = archive.Windows[archive.Current];
            if (int code = host::ReadAt(archive.File, window.Bytes.data(), window.Bytes.size(),
                                        archive.Position, filled)) {
                return code;
            }
            window.Start = archive.Position;
            window.Filled = filled;
            if (filled == 0) return 0;
            continue;
        }
        std::size_t take = buffered < count - got ? buffered : count - got;
        std::memcpy(out + got, BufferedData(archive), take);
        archive.Position += take;
        got += take;
    }
    if (got == count) return 0;
    std::size_t direct = 0;
    int code = host::ReadAt(archive.File, out + got, count - got, archive.Position, direct);
    archive.Position += direct;
    got += direct;
    return code;
}

void ReadBlock(Archive& archive, void* destination, std::size_t count) {
    std::size_t got = 0;
    if (int code = ReadUpTo(archive, destination, count, got)) {
        AbortRun(*archive.AbortTo, code, "ReadBlock");
    }
    if (got < count) AbortRun(*archive.AbortTo, ShortRead, "ReadBlock");
}

}  // namespace kalderex
