// Fuzz target: DecodeCompressed on an archive and an output file held in
// memory, held to the step-by-step reference decoder. The input is a scene
// (decode_input.h) and the chunk stream. After every input the output file
// holds exactly what the reference produced, and the decoder either
// returned the reference's byte count with the archive right behind the
// stream, or ended the run with 100 where the reference ran out of stream,
// with every byte decoded before that in the file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "decode_input.h"
#include "extract/decode.h"
#include "extract/output_file.h"
#include "fuzz_check.h"
#include "report/channels.h"
#include "support/abort_trap.h"
#include "support/chunk_coder.h"

namespace kalderex::fuzz {
namespace {

// A file in memory, closed when it goes.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("kalderex-fuzz", MFD_CLOEXEC)) { FUZZ_CHECK(fd_ >= 0); }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int Fd() const { return fd_; }

    void WriteAt(std::string_view bytes, off_t offset) const {
        FUZZ_CHECK(::pwrite(fd_, bytes.data(), bytes.size(), offset) ==
                   static_cast<ssize_t>(bytes.size()));
    }
    // Reads the whole file into bytes, which keeps its capacity from one
    // input to the next.
    void ReadInto(std::string& bytes) const {
        struct stat info {};
        FUZZ_CHECK(::fstat(fd_, &info) == 0);
        bytes.resize(static_cast<std::size_t>(info.st_size));
        FUZZ_CHECK(::pread(fd_, bytes.data(), bytes.size(), 0) ==
                   static_cast<ssize_t>(bytes.size()));
    }

private:
    int fd_;
};

// What the output already holds in the OutputNearlyFull scene: the start of
// a pattern that no stream is likely to repeat.
std::string_view Prefix(std::size_t length) {
    static const std::string pattern = [] {
        std::string bytes(OutputBufferSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
        return bytes;
    }();
    return std::string_view(pattern).substr(0, length);
}

// The archive and the output file, as large as the tool's: made once, set
// up afresh for every input (OpenArchive, AttachOutput). The output buffer
// is filled with a marker first, so bytes taken from a part the decoder has
// not written cannot pass for right ones by chance.
Archive& TheArchive() {
    static auto* archive = new Archive;
    return *archive;
}
OutputFile& TheOutput() {
    static auto* output = new OutputFile;
    for (auto& buffer : output->Buffers) buffer.fill(0xA5);
    return *output;
}

}  // namespace
}  // namespace kalderex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalderex;
    using namespace kalderex::fuzz;
    if (size < DecodeSceneSize) return 0;
    const DecodeScene scene = ReadScene(data);
    const std::string_view stream(reinterpret_cast<const char*>(data) + DecodeSceneSize,
                                  size - DecodeSceneSize);
    const std::int32_t compressedSize = CompressedSizeFor(scene, stream.size());
    const bool atEdge = (scene.Flags & StreamAtBufferEdge) != 0;
    const std::uint64_t start = atEdge ? ArchiveBufferSize - scene.Buffered : 0;

    MemoryFile archiveFile;
    FUZZ_CHECK(::ftruncate(archiveFile.Fd(), static_cast<off_t>(start)) == 0);
    archiveFile.WriteAt(stream, static_cast<off_t>(start));
    MemoryFile outputFile;
    MemoryFile consoleFile;

    Channels channels;
    PrepareConsole(channels, consoleFile.Fd());
    test::TrapEnd(channels);
    Archive& archive = TheArchive();
    // As OpenArchive leaves it, on the file in memory.
    archive.AbortTo = &channels;
    AttachArchive(archive, archiveFile.Fd());
    if (atEdge) {
        (void)ReadByte(archive);
        MoveArchive(archive, start);
    }
    OutputFile& output = TheOutput();
    output.AbortTo = &channels;
    AttachOutput(output, outputFile.Fd());
    std::string_view prefix;
    if (scene.Flags & OutputNearlyFull) {
        prefix = Prefix(OutputBufferSize - scene.Room);
        // In two appends, as the decoder makes them, each within what one
        // buffer takes, so the buffer ends up full but for the room.
        std::size_t first = std::min(prefix.size(), OutputBufferSize - OutputHistorySize);
        for (std::string_view piece : {prefix.substr(0, first), prefix.substr(first)}) {
            std::memcpy(OutputSpace(output, piece.size()), piece.data(), piece.size());
            CommitOutput(output, piece.size());
        }
    }

    int endStatus = -1;
    std::int64_t bytesRead = 0;
    try {
        bytesRead = DecodeCompressed(archive, output, compressedSize);
    } catch (const test::Ended& end) {
        endStatus = end.Status;
    }

    const test::Decoded reference = test::ReferenceDecode(stream, compressedSize);
    static std::string written;
    outputFile.ReadInto(written);
    FUZZ_CHECK(written.size() == prefix.size() + reference.Output.size());
    FUZZ_CHECK(std::string_view(written).substr(0, prefix.size()) == prefix);
    FUZZ_CHECK(std::string_view(written).substr(prefix.size()) == reference.Output);
    std::string console;
    consoleFile.ReadInto(console);
    if (endStatus == -1) {
        FUZZ_CHECK(!reference.EndedShort);
        FUZZ_CHECK(bytesRead == reference.BytesRead);
        FUZZ_CHECK(ArchivePosition(archive) == start + static_cast<std::uint32_t>(bytesRead));
        FUZZ_CHECK(console.empty());
    } else {
        FUZZ_CHECK(endStatus == 100);
        FUZZ_CHECK(reference.EndedShort);
        FUZZ_CHECK(console == "Runtime error 100 at ReadByte.\r\n" ||
                   console == "Runtime error 100 at ReadBlock.\r\n");
        // The abort path has handed the buffer over and unregistered itself.
        FUZZ_CHECK(channels.Cleanup.Run == nullptr);
    }
    return 0;
}
