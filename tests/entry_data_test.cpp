#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "archive/archive.h"
#include "extract/output_file.h"
#include "format/decode.h"
#include "report/abort.h"
#include "support/abort_trap.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/files.h"
#include "support/in_directory.h"

namespace kalderex {
namespace {

using test::Hex;

// An archive on the given bytes and the current output file, created empty
// (or the given handle), with a run whose end throws.
class Extracting {
public:
    explicit Extracting(const std::string& archiveBytes,
                        host::FileHandle outputFile = host::NoFile) {
        test::WriteFile(here.Dir() / "A.ARC", archiveBytes);
        EXPECT_EQ(test::CreateOrTruncate(here.Dir() / "CONSOLE", console), 0);
        PrepareConsole(channels, console);
        test::TrapEnd(channels);
        EXPECT_TRUE(OpenArchive(*archive, here.Dir() / "A.ARC"));
        if (outputFile == host::NoFile) {
            EXPECT_EQ(test::CreateOrTruncate(here.Dir() / "OUT", outputFile), 0);
        }
        output->AbortTo = &channels;
        AttachOutput(*output, outputFile);
    }
    // The archive and the output file close themselves.
    ~Extracting() { (void)host::Close(console); }
    // The codec as the extraction pass calls it: a failure ends the run.
    std::int64_t Decode(std::int32_t compressedSize) {
        std::int64_t bytesRead = 0;
        EndRunOn(channels, DecodeCompressed(archive->Reader, *output, compressedSize, bytesRead,
                                            SignalCheck()));
        return bytesRead;
    }
    void Copy(std::int32_t count) {
        EndRunOn(channels, CopyBlocks(archive->Reader, *output, count, SignalCheck()));
    }
    // What the output file holds now, without closing or flushing it.
    std::string Written() const { return test::ReadFile(here.Dir() / "OUT"); }
    std::string Console() const { return test::ReadFile(here.Dir() / "CONSOLE"); }

    test::InTempDirectory here;
    host::FileHandle console = host::NoFile;
    Channels channels;
    std::unique_ptr<Archive> archive = std::make_unique<Archive>();
    std::unique_ptr<OutputFile> output = std::make_unique<OutputFile>();
};

std::string Spaces(std::size_t count) { return std::string(count, ' '); }

TEST(DecodeCompressed, EdgeCaseStreams) {
    struct Case {
        const char* Stream;
        std::optional<std::int32_t> CompressedSize;  // default: the stream's length
        std::string Output;
        std::int32_t Result;
    };
    const Case cases[] = {
        // Two literals; six flag bits left over do nothing.
        {"00 03 FF 41 42", {}, "AB", 5},
        // Back-references into the fresh ring: 4078, 4095 (wrapping to 0
        // and 1), and 0 with length 18.
        {"00 03 00 EE F0", {}, Spaces(3), 5},
        {"00 03 00 FF F0", {}, Spaces(3), 5},
        {"00 03 00 00 0F", {}, Spaces(18), 5},
        // A reference that runs into the write position repeats its bytes.
        {"00 04 01 41 EE F2", {}, "AAAAAA", 6},
        // The longest references at distances 8 and 7, where the copy
        // changes from pieces that read what the piece before wrote to
        // single bytes.
        {"00 0C FF 41 42 43 44 45 46 47 48  00 EE FF", {}, "ABCDEFGHABCDEFGHABCDEFGHAB", 14},
        {"00 0C FF 41 42 43 44 45 46 47 48  00 EF FF", {}, "ABCDEFGHBCDEFGHBCDEFGHBCDE", 14},
        // A 0 bit with one payload byte left takes it as a literal.
        {"00 02 00 5A", {}, "Z", 4},
        {"00 01 00", {}, "", 3},
        {"80 03 41 42 43", {}, "ABC", 5},
        // Every compressed chunk starts with a fresh ring at 4078.
        {"00 02 FF 41  00 03 00 EE F0", {}, std::string("A") + Spaces(3), 9},
        {"00 02 FF 41  00 04 01 42 EE F0", {}, "ABBBB", 10},
        // A raw chunk leaves no trace in the ring.
        {"80 02 41 42  00 03 00 00 0F", {}, std::string("AB") + Spaces(18), 9},
        {"00 00", {}, "", 2},
        {"80 00", {}, "", 2},
        // The size is tested only between chunks: a chunk begun below it
        // is read whole.
        {"80 03 41 42 43", 3, "ABC", 5},
        {"00 00  80 03 41 42 43", 3, "ABC", 7},
        {"80 03 41 42 43", 0, "", 0},
        {"80 03 41 42 43", -1, "", 0},
        {"80 03 41 42 43", INT_MIN, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stream);
        std::string stream = Hex(c.Stream);
        auto size = c.CompressedSize.value_or(static_cast<std::int32_t>(stream.size()));
        // Bytes behind the stream must stay unread.
        Extracting entry(stream + Hex("EE EE EE"));
        std::int64_t result = 0;
        EXPECT_EQ(test::EndStatus([&] { result = entry.Decode(size); }), -1);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(ArchivePosition(entry.archive->Reader), static_cast<std::uint64_t>(c.Result));
        // Everything is in the file before the output is closed.
        EXPECT_EQ(entry.Written(), c.Output);
        test::Decoded reference = test::ReferenceDecode(stream, size);
        EXPECT_EQ(reference.Output, c.Output);
        EXPECT_EQ(reference.BytesRead, c.Result);
    }
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4093);
    return bytes;
}

// Counts that end inside the first piece, on a piece's edge and several
// pieces (and so both output buffers, twice) in.
constexpr std::int32_t Block = CopyBlockSize;
constexpr std::int32_t PieceBlocks = (OutputBufferSize - OutputHistorySize) / CopyBlockSize;

TEST(CopyBlocks, MovesWholeBlocksThenTheRest) {
    const std::string data = Pattern(5 * OutputBufferSize);
    for (std::int32_t count :
         {0, Block, 2 * Block + 1, PieceBlocks * Block, PieceBlocks * Block + 7,
          (4 * PieceBlocks + 3) * Block + 5, -5, INT_MIN}) {
        SCOPED_TRACE(count);
        Extracting entry(data);
        MoveArchive(entry.archive->Reader, 7);
        EXPECT_EQ(test::EndStatus([&] { entry.Copy(count); }), -1);
        std::size_t moved = count > 0 ? static_cast<std::size_t>(count) : 0;
        EXPECT_EQ(ArchivePosition(entry.archive->Reader), 7 + moved);
        EXPECT_EQ(OutputSize(*entry.output), static_cast<std::int64_t>(moved));
        EXPECT_TRUE(entry.Written() == data.substr(7, moved));
    }
}

TEST(CopyBlocks, ABlockWhoseReadComesUpShortIsNotWritten) {
    struct Case {
        std::int32_t Count;
        std::size_t ArchiveSize;
        std::size_t Written;
    };
    constexpr std::size_t block = Block;
    constexpr std::size_t piece = PieceBlocks * block;
    const Case cases[] = {
        // 40961 bytes asked for: blocks of 20480, 20480 and 1.
        {40961, 40960, 40960},
        {40961, 40000, 20480},
        {40961, 20479, 0},
        {40961, 0, 0},
        // Cut inside a piece, on a piece's edge, and in the rest behind the
        // last whole block, with earlier pieces handed to the writer.
        {3 * PieceBlocks * Block, piece + 5 * block + 100, piece + 5 * block},
        {3 * PieceBlocks * Block, 2 * piece, 2 * piece},
        {3 * PieceBlocks * Block, 2 * piece + 1, 2 * piece},
        {2 * PieceBlocks * Block + 9, 2 * piece + 8, 2 * piece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Count << " of " << c.ArchiveSize);
        const std::string data = Pattern(c.ArchiveSize);
        Extracting entry(data);
        EXPECT_EQ(test::EndStatus([&] { entry.Copy(c.Count); }), 100);
        EXPECT_TRUE(entry.Written() == data.substr(0, c.Written))
            << entry.Written().size() << " bytes written";
        EXPECT_EQ(entry.Console(), "Runtime error 100 at ReadBlock.\r\n");
    }
}

TEST(DecodeCompressed, TheLargestRawChunkIsOneBlockAndTheRest) {
    const std::string data = Pattern(32767);
    Extracting entry(Hex("FF FF") + data + "tail");
    std::int64_t result = 0;
    EXPECT_EQ(test::EndStatus([&] { result = entry.Decode(2); }), -1);
    EXPECT_EQ(result, 32769);
    EXPECT_EQ(ArchivePosition(entry.archive->Reader), 32769u);
    EXPECT_EQ(entry.Written(), data);
}

// Data of the kinds the decoder meets: text, code, noise, runs, zeros.
std::string TextLike(std::size_t size, std::mt19937& random) {
    static const char* const words[] = {"the ",  "ship ",   "Academy ", "cadet ",  "of ",  "\r\n",
                                        "warp ", "sensor ", "and ",     "phaser ", "log ", "a "};
    std::string text;
    while (text.size() < size) text += words[random() % std::size(words)];
    text.resize(size);
    return text;
}

std::string Noise(std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

std::string Runs(std::size_t size, std::mt19937& random) {
    std::string bytes;
    while (bytes.size() < size) {
        std::size_t period = 1 + random() % 20;
        std::string unit = Noise(period, random);
        for (std::size_t n = random() % 300; n-- > 0;) bytes += unit;
        if (random() % 4 == 0) bytes += Spaces(random() % 5000);
    }
    bytes.resize(size);
    return bytes;
}

std::string ThisProgram(std::size_t size) {
    std::string bytes = test::ReadFile("/proc/self/exe");
    return bytes.substr(0, size);
}

struct Sample {
    const char* Name;
    std::string Data;
};

std::vector<Sample> Samples(std::mt19937& random) {
    std::vector<Sample> samples;
    samples.push_back({"text", TextLike(300000, random)});
    samples.push_back({"noise", Noise(100000, random)});
    // Larger than the output buffer, so that it moves its history while a
    // chunk is being decoded.
    samples.push_back({"runs", Runs(OutputBufferSize * 3 / 2, random)});
    samples.push_back({"zeros", std::string(OutputBufferSize * 2 + 4099, '\0')});
    samples.push_back({"program", ThisProgram(500000)});
    std::string mixed;
    for (const auto& sample : samples) mixed += sample.Data.substr(0, 60000);
    samples.push_back({"mixed", mixed});
    return samples;
}

// Decodes the stream as a whole entry; the output file's bytes.
std::string DecodeEntry(const std::string& stream, std::int64_t& result) {
    Extracting entry(stream);
    EXPECT_EQ(
        test::EndStatus([&] { result = entry.Decode(static_cast<std::int32_t>(stream.size())); }),
        -1);
    std::string written = entry.Written();
    CloseOutput(*entry.output);
    return written;
}

TEST(DecodeCompressed, RoundTripsEncodedData) {
    std::mt19937 random(20260401);
    for (const Sample& sample : Samples(random)) {
        SCOPED_TRACE(sample.Name);
        ASSERT_EQ(sample.Data.size() > 0, true);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            std::string stream = round == 0 ? test::PackStream(sample.Data)
                                            : test::PackRandomly(sample.Data, random);
            std::int64_t result = 0;
            std::string decoded = DecodeEntry(stream, result);
            EXPECT_EQ(result, static_cast<std::int32_t>(stream.size()));
            EXPECT_TRUE(decoded == sample.Data) << "decoded " << decoded.size() << " bytes";
            test::Decoded reference =
                test::ReferenceDecode(stream, static_cast<std::int32_t>(stream.size()));
            EXPECT_TRUE(reference.Output == sample.Data);
        }
    }
}

// Random payload bytes are valid compressed data too: references into the
// initial spaces, left-over flag bits, 0 bits at the last payload byte.
TEST(DecodeCompressed, MatchesTheRingDecoderOnArbitraryPayloads) {
    std::mt19937 random(77);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string stream;
        while (stream.size() < 400000) {
            auto length =
                static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 40 : random() % 32768);
            std::uint32_t header = (random() % 5 == 0 ? 0x8000 : 0) | length;
            stream += test::BigEndianWord(static_cast<std::uint16_t>(header));
            // Flag bytes lean to 0 so that references dominate.
            for (std::uint32_t i = 0; i < length; ++i) {
                stream += static_cast<char>(random() % 2 ? random() & random() : random());
            }
        }
        auto size = static_cast<std::int32_t>(stream.size());
        std::int64_t result = 0;
        std::string decoded = DecodeEntry(stream, result);
        test::Decoded reference = test::ReferenceDecode(stream, size);
        EXPECT_EQ(result, reference.BytesRead);
        ASSERT_EQ(decoded.size(), reference.Output.size());
        EXPECT_TRUE(decoded == reference.Output);
    }
}

TEST(DecodeCompressed, AnArchiveEndingInsideAChunkKeepsWhatWasDecoded) {
    const std::string block = Pattern(20480);
    struct Case {
        const char* Where;
        std::string Stream;  // after a first chunk that decodes to "AB"
        std::string Output;
    };
    const Case cases[] = {
        {"chunk header", Hex("00"), "AB"},
        {"flag byte", Hex("00 0C FF 43 44 45 46 47 48 49 4A"), "ABCDEFGHIJ"},
        {"back-reference", Hex("00 05 01 43 EE"), "ABC"},
        {"literal", Hex("00 03 FF 43"), "ABC"},
        {"raw block", Hex("80 05 43 44"), "AB"},
        {"second raw block", Hex("FF FF") + block + "CD", "AB" + block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        std::string stream = Hex("00 03 FF 41 42") + c.Stream;
        Extracting entry(stream);
        EXPECT_EQ(test::EndStatus([&] { entry.Decode(100000); }), 100);
        EXPECT_EQ(entry.Written(), c.Output);
        EXPECT_EQ(test::ReferenceDecode(stream, 100000).Output, c.Output);
    }
}

TEST(DecodeCompressed, AnAbortWritesOutEveryByteDecodedBeforeIt) {
    std::mt19937 random(5);
    std::string data = Runs(300000, random) + ThisProgram(300000) + TextLike(300000, random);
    std::string stream = test::PackRandomly(data, random);
    for (int cut = 0; cut < 8; ++cut) {
        std::size_t keep = random() % stream.size();
        SCOPED_TRACE(keep);
        std::string shortened = stream.substr(0, keep);
        test::Decoded reference = test::ReferenceDecode(shortened, INT_MAX);
        ASSERT_TRUE(reference.EndedShort);
        Extracting entry(shortened);
        EXPECT_EQ(test::EndStatus([&] { entry.Decode(INT_MAX); }), 100);
        std::string written = entry.Written();
        EXPECT_EQ(written.size(), reference.Output.size());
        EXPECT_TRUE(written == reference.Output);
    }
}

TEST(OutputFile, KeepsTheOrderOfItsAppends) {
    Extracting entry("");
    std::mt19937 random(9);
    std::string expected;
    constexpr std::size_t largest = OutputBufferSize - OutputHistorySize;
    for (std::size_t size : {std::size_t{3}, largest, std::size_t{100}, largest, largest - 1,
                             std::size_t{1}, largest}) {
        std::string piece = Noise(size, random);
        unsigned char* to = nullptr;
        ASSERT_FALSE(OutputSpace(*entry.output, size, to).Failed());
        std::memcpy(to, piece.data(), size);
        CommitOutput(*entry.output, size);
        expected += piece;
    }
    EXPECT_EQ(OutputSize(*entry.output), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(entry.Written() == expected);
    CloseOutput(*entry.output);
    EXPECT_EQ(entry.channels.Cleanup.Run, nullptr);
    EXPECT_TRUE(entry.Written() == expected);
}

TEST(OutputFile, AFailedWriteEndsTheRun) {
    struct Case {
        const char* What;
        host::FileHandle File;
        int Status;
    };
    // A handle opened for reading refuses writes: EBADF on POSIX, access
    // denied on Windows.
    test::TempDir dir;
    test::WriteFile(dir / "READ.ONLY", "");
    host::FileHandle readOnly = host::NoFile;
    ASSERT_EQ(host::OpenForReading(dir / "READ.ONLY", readOnly), 0);
#ifdef _WIN32
    std::vector<Case> cases = {{"a handle for reading", readOnly, 5}};
#else
    std::vector<Case> cases = {{"a handle for reading", readOnly, 6}};
    // /dev/full reports a full disk.
    host::FileHandle full = host::NoFile;
    ASSERT_EQ(test::CreateOrTruncate("/dev/full", full), 0);
    cases.push_back({"/dev/full", full, 101});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Extracting entry(test::PackStream(std::string(OutputBufferSize * 3, 'x')), c.File);
        EXPECT_EQ(test::EndStatus([&] { entry.Decode(INT_MAX); }), c.Status);
        char message[64];
        std::snprintf(message, sizeof message, "Runtime error %03d at WriteOutput.\r\n", c.Status);
        EXPECT_EQ(entry.Console(), message);
    }
}

}  // namespace
}  // namespace kalderex
