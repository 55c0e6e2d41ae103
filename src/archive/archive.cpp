#include "archive/archive.h"

#include <cstring>

#include "report/abort.h"

namespace kalderex {

bool OpenArchive(Archive& archive, const std::string& path) {
    if (path.empty()) return false;
    host::FileHandle file = host::NoFile;
    if (host::OpenForReading(path, file) != 0) return false;
    archive.File = file;
    archive.Position = 0;
    archive.BufferStart = 0;
    archive.Filled = 0;
    return true;
}

void CloseArchive(Archive& archive) {
    host::FileHandle file = archive.File;
    archive.File = host::NoFile;
    if (int code = host::Close(file)) AbortRun(*archive.Report, code, "CloseArchive");
}

bool RefillArchive(Archive& archive) {
    std::size_t got = 0;
    if (int code = host::ReadAt(archive.File, archive.Buffer.data(), archive.Buffer.size(),
                                archive.Position, got)) {
        AbortRun(*archive.Report, code, "ReadByte");
    }
    archive.BufferStart = archive.Position;
    archive.Filled = got;
    return got > 0;
}

unsigned char ReadByteSlowly(Archive& archive) {
    if (BufferedBytes(archive) == 0 && !RefillArchive(archive)) {
        AbortRun(*archive.Report, 100, "ReadByte");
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

void ReadBlock(Archive& archive, void* destination, std::size_t count) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t buffered = BufferedBytes(archive);
    std::size_t take = buffered < count ? buffered : count;
    if (take > 0) {
        std::memcpy(out, BufferedData(archive), take);
        archive.Position += take;
        out += take;
        count -= take;
    }
    if (count == 0) return;
    std::size_t got = 0;
    if (int code = host::ReadAt(archive.File, out, count, archive.Position, got)) {
        AbortRun(*archive.Report, code, "ReadBlock");
    }
    archive.Position += got;
    if (got < count) AbortRun(*archive.Report, 100, "ReadBlock");
}

}  // namespace kalderex
