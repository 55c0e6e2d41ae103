// Fuzz target: DecodeCompressed on an archive and an output held in memory
// (a memory source and a MemorySink), held to the step-by-step reference
// decoder. The input is a scene (decode_input.h) and the chunk stream.
// After every input the sink holds exactly what the reference produced, and
// the decoder either returned the reference's byte count with the archive
// right behind the stream, or failed with 100 where the reference ran out
// of stream, with every byte decoded before that committed in the sink; a
// stream decoded whole is measured (ScanChunks, MeasureChunks) to exactly
// what it decoded to. No file is opened and nothing ends the process.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decode_input.h"
#include "format/archive_reader.h"
#include "format/byte_sink.h"
#include "format/chunk_scan.h"
#include "format/decode.h"
#include "format/error_codes.h"
#include "fuzz_check.h"
#include "support/chunk_coder.h"

namespace kalderex::fuzz {
namespace {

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

// The reader and the sink, as large as the tool's: made once, set up
// afresh for every input. The sink's buffer is filled with a marker first,
// so bytes taken from a part the decoder has not written cannot pass for
// right ones by chance.
ArchiveReader& TheReader() {
    static auto* reader = new ArchiveReader;
    return *reader;
}
MemorySink& TheSink() {
    static auto* sink = new MemorySink;
    sink->Reset();
    std::memset(sink->Bytes, 0xA5, OutputBufferSize);
    return *sink;
}

// Appends the bytes as the decoder appends, within what one buffer takes.
void Append(ByteSink& sink, std::string_view bytes) {
    unsigned char* to = nullptr;
    FUZZ_CHECK(!OutputSpace(sink, bytes.size(), to).Failed());
    std::memcpy(to, bytes.data(), bytes.size());
    CommitOutput(sink, bytes.size());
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

    // The stream behind start zero bytes, as the archive's data area.
    static std::string archiveBytes;
    archiveBytes.assign(start, '\0');
    archiveBytes.append(stream);
    const MemoryBytes memory{reinterpret_cast<const unsigned char*>(archiveBytes.data()),
                             archiveBytes.size()};
    ArchiveReader& reader = TheReader();
    AttachSource(reader, MemorySource(memory));
    if (atEdge) {
        unsigned char byte = 0;
        FUZZ_CHECK(!ReadByte(reader, byte).Failed());
        MoveArchive(reader, start);
    }
    MemorySink& sink = TheSink();
    std::string_view prefix;
    if (scene.Flags & OutputNearlyFull) {
        prefix = Prefix(OutputBufferSize - scene.Room);
        // In two appends, so the buffer ends up full but for the room.
        std::size_t first = std::min(prefix.size(), OutputBufferSize - OutputHistorySize);
        Append(sink, prefix.substr(0, first));
        Append(sink, prefix.substr(first));
    }

    std::int64_t bytesRead = 0;
    const Status status = DecodeCompressed(reader, sink, compressedSize, bytesRead);
    // On a failure the bytes decoded before it are committed, not flushed.
    if (status.Failed()) FUZZ_CHECK(!sink.Flush().Failed());

    const test::Decoded reference = test::ReferenceDecode(stream, compressedSize);
    const std::string_view written(reinterpret_cast<const char*>(sink.Stored.data()),
                                   sink.Stored.size());
    FUZZ_CHECK(written.size() == prefix.size() + reference.Output.size());
    FUZZ_CHECK(written.substr(0, prefix.size()) == prefix);
    FUZZ_CHECK(written.substr(prefix.size()) == reference.Output);
    if (!status.Failed()) {
        FUZZ_CHECK(!reference.EndedShort);
        FUZZ_CHECK(bytesRead == reference.BytesRead);
        FUZZ_CHECK(ArchivePosition(reader) == start + static_cast<std::uint32_t>(bytesRead));
        MoveArchive(reader, start);
        static std::vector<ChunkPlace> chunks;
        chunks.clear();
        std::int64_t scanned = 0;
        FUZZ_CHECK(!ScanChunks(reader, compressedSize, chunks, scanned).Failed());
        std::int64_t measured = -1;
        FUZZ_CHECK(!MeasureChunks(reader, chunks, measured).Failed());
        FUZZ_CHECK(measured == static_cast<std::int64_t>(reference.Output.size()));
    } else {
        FUZZ_CHECK(status.Code == ShortRead);
        FUZZ_CHECK(reference.EndedShort);
        FUZZ_CHECK(std::string_view(status.Operation) == "ReadByte" ||
                   std::string_view(status.Operation) == "ReadBlock");
        // The failure is at the end of the archive.
        FUZZ_CHECK(status.Position == archiveBytes.size());
    }
    return 0;
}
