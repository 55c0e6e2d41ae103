// Writes the fuzz targets' seed corpus: make_fuzz_corpus CORPUS_DIRECTORY
// writes CORPUS_DIRECTORY/decode/seed-*, CORPUS_DIRECTORY/run/seed-* and
// CORPUS_DIRECTORY/encode/seed-*.
// Small inputs that reach every path: valid streams and archives, and the
// hostile and broken ones the tool must end in a defined way on.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "decode_input.h"
#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/files.h"
#include "support/sample_archive.h"

namespace {

using namespace kalderex::test;
using kalderex::fuzz::DecodeInput;
using kalderex::fuzz::DecodeScene;
using kalderex::fuzz::SizeChoice;

std::string Text() {
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += "Captain's log, stardate 94" + std::to_string(i) +
                ". The cadets of Kirk squadron flew the Kobayashi Maru again.\r\n";
    }
    return text;
}

// Runs of every period the decoder copies differently: 1, 5, 12, 20.
std::string Periods() {
    std::string data;
    for (std::string unit : {"A", "BCDEF", "GHIJKLMNOPQR", "STUVWXYZ0123456789ab"}) {
        for (int i = 0; i < 40; ++i) data += unit;
    }
    return data;
}

std::string Mixed(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    while (data.size() < size) {
        if (random() % 2 == 0) {
            data += std::string(random() % 30 + 1, static_cast<char>('a' + random() % 4));
        } else {
            for (int i = 0; i < 20; ++i) data += static_cast<char>(random());
        }
    }
    return data.substr(0, size);
}

// A chunk that meets the output buffer's edge with exactly 4096 bytes of its
// own output behind it, given 5000 bytes of room: 604 groups of eight
// literals, then, as the buffer moves its history to the front, a reference
// to the write position itself, the oldest byte of the ring, 4096 back.
std::string HistoryEdgeChunk() {
    constexpr int groups = 604;  // 4832 bytes: the room left is then below one group's
    constexpr std::uint32_t produced = groups * 8;
    constexpr std::uint32_t position = (produced + 4078) & 4095;
    std::string payload;
    unsigned char literal = 5;
    auto literals = [&](int count) {
        for (int i = 0; i < count; ++i) payload += static_cast<char>(literal += 13);
    };
    for (int group = 0; group < groups; ++group) {
        payload += '\xFF';
        literals(8);
    }
    payload += '\xFE';  // a reference (length 18), then seven literals
    payload += static_cast<char>(position & 0xFF);
    payload += static_cast<char>((position >> 8) << 4 | 0x0F);
    literals(7);
    for (int group = 0; group < 4; ++group) {
        payload += '\xFF';
        literals(8);
    }
    return BigEndianWord(static_cast<std::uint16_t>(payload.size())) + payload;
}

void WriteDecodeSeeds(const std::filesystem::path& folder) {
    auto write = [&](const std::string& name, const DecodeScene& scene, const std::string& stream) {
        WriteFile(folder / ("seed-" + name), DecodeInput(scene, stream));
    };
    const std::string text = PackStream(Text());
    std::mt19937 random(7);
    write("text", {}, text);
    write("periods", {}, PackStream(Periods()));
    write("random-chunks", {}, PackRandomly(Mixed(2500, 1), random));
    write("raw-and-compressed", {}, RawChunk("HELLO") + CompressedChunk("WORLD WORLD WORLD"));
    // References into the fresh ring, one of them into the write position.
    write("ring-edges", {},
          Hex("00 03 00 EE F0  00 03 00 FF F0  00 03 00 00 0F  00 04 01 41 EE F2"));
    // A 0 bit with one payload byte left, and empty chunks of both kinds.
    write("payload-tails", {}, Hex("00 02 00 5A  00 01 00  00 00  80 00"));
    write("truncated", {.Size = SizeChoice::Largest}, text.substr(0, text.size() / 2));
    write("truncated-raw", {.Size = SizeChoice::StreamLength}, Hex("80 10 41 42 43"));
    // The size is tested only between chunks.
    write("short-size", {.Size = SizeChoice::ShortOfStream, .Value = 3},
          RawChunk("ABC") + RawChunk("DEF"));
    write("negative-size", {.Size = SizeChoice::Given, .Value = -1}, RawChunk("ABC"));
    write("buffer-edge", {.Flags = kalderex::fuzz::StreamAtBufferEdge, .Buffered = 20}, text);
    write("buffer-edge-raw", {.Flags = kalderex::fuzz::StreamAtBufferEdge, .Buffered = 3},
          RawChunk(Text().substr(0, 300)));
    write("output-full", {.Flags = kalderex::fuzz::OutputNearlyFull, .Room = 0}, text);
    write("output-room",
          {.Flags = kalderex::fuzz::OutputNearlyFull | kalderex::fuzz::StreamAtBufferEdge,
           .Buffered = 40,
           .Room = 100},
          PackStream(Periods()));
    write("history-edge", {.Flags = kalderex::fuzz::OutputNearlyFull, .Room = 5000},
          HistoryEdgeChunk());
}

void WriteRunSeeds(const std::filesystem::path& folder, const std::string& sampleSource) {
    auto write = [&](const std::string& name, const ArchiveLayout& layout) {
        WriteFile(folder / ("seed-" + name + ".arc"), BuildArchive(layout));
    };
    const std::string text = Text();
    auto compressed = [&](std::string name, const std::string& content) {
        return Compressed(std::move(name), PackStream(content),
                          static_cast<std::int32_t>(content.size()));
    };
    WriteFile(folder / "seed-sample.arc", BuildSampleArchive(sampleSource));
    WriteFile(folder / "seed-empty-file.arc", "");
    write("no-directories", {});
    write("stored", {.Directories = {{".", {Stored("A.TXT", "hello\r\n")}}}});
    write("compressed", {.Directories = {{".", {compressed("LOG.TXT", text)}}}});
    write("nested", {.Directories = {
                         {"GFX", {Stored("PAL.DAT", "\x01\x02\x03")}},
                         {"GFX\\SHIPS", {compressed("HULL.TXT", text.substr(0, 400))}},
                         {"GFX\\SHIPS\\HULL", {Stored("A", "a"), Stored("B", "")}},
                         {"SND", {}},
                     }});
    write(
        "unknown-ids",
        {.Directories = {{".",
                          {Unknown("ZERO", 0), Unknown("ONE", 1), Unknown("PATCH.BIN", 96),
                           Unknown("NEG", -1), Unknown("MAX", 0x7FFFFFFF), Stored("LAST", "x")}}}});
    // Names that would leave the current directory: passed over as
    // directories, refused (5) as output paths.
    const char* hostile[] = {"..\\UP",        "C:DRIVE",      "\\ROOT", "/SLASH",
                             "A\\..\\..\\UP", "MIXED/..\\UP", "..",     "A:"};
    int n = 0;
    for (const char* name : hostile) {
        write("hostile-directory-" + std::to_string(++n),
              {.Directories = {{name, {Stored("F", "escaped")}}}});
    }
    write("hostile-entry",
          {.Directories = {{".", {Stored("OK", "ok"), Stored("..\\..\\F", "up")}}}});
    // A zero byte ends a name: the text behind it is never used.
    write("zero-in-names",
          {.Directories = {{std::string("D\0..\\..\\UP", 10), {}},
                           {"OK", {Stored(std::string("F\0\\..\\..\\G", 10), "cut")}}}});
    write("output-is-log", {.Directories = {{".", {Stored("KALDEREX.LOG", "overwrite")}}}});
    write("output-is-directory", {.Directories = {{"SUB", {}}, {".", {Stored("SUB", "x")}}}});
    write("output-in-missing-directory", {.Directories = {{".", {Stored("NOPE\\F", "x")}}}});
    // The output path is cut at 255 bytes, inside the entry's name.
    write("long-names",
          {.Directories = {{std::string(200, 'D'), {Stored(std::string(255, 'F'), "x")}}}});
    write("code-page-names", {.Directories = {{"\x81"
                                               "BER\x01\x1B[31m",
                                               {Stored("\xE1\xFF", "x")}}}});
    write("same-path-twice",
          {.Directories = {{".", {Stored("TWICE", "first"), Stored("TWICE", "2")}}}});
    // Counts and sizes far beyond the archive, and negative ones.
    write("directory-count-huge",
          {.Directories = {{".", {Stored("A", "a")}}}, .DirectoryCount = 0x7FFFFFFF});
    write("directory-count-negative", {.Directories = {{".", {}}}, .DirectoryCount = -5});
    ArchiveLayout fileCounts{.Directories = {{".", {Stored("A", "a")}}, {"B", {Stored("B", "b")}}}};
    fileCounts.Directories[0].FileCount = -1;
    fileCounts.Directories[1].FileCount = 0x7FFFFFFF;
    write("file-counts", fileCounts);
    EntryLayout hugeSize = Stored("HUGE", "only this");
    hugeSize.FileSize = 0x7FFFFFFF;
    write("stored-size-huge", {.Directories = {{".", {hugeSize}}}});
    EntryLayout negativeSize = Stored("NEG", "none");
    negativeSize.FileSize = -1;
    EntryLayout negativeOffset = Stored("FAR", "x");
    negativeOffset.FileOffset = -16;
    write("stored-negative", {.Directories = {{".", {negativeSize, negativeOffset}}}});
    EntryLayout endless = compressed("ENDLESS", text.substr(0, 200));
    endless.CompressedSize = 0x7FFFFFFF;
    EntryLayout noSize = compressed("NOSIZE", "abc");
    noSize.CompressedSize = -1;
    noSize.FileSize = 0;
    write("compressed-sizes", {.Directories = {{".", {noSize, endless}}}});
    // A stored file of two whole 20480-byte blocks and a rest, and the same
    // archive cut inside the second block: the copy in pieces of whole
    // blocks, read straight past the window, and a short read that keeps
    // only the whole blocks before it.
    const std::string blocks =
        BuildArchive({.Directories = {{".", {Stored("BLOCKS", Mixed(2 * 20480 + 100, 7))}}}});
    WriteFile(folder / "seed-stored-blocks.arc", blocks);
    WriteFile(folder / "seed-stored-blocks-cut.arc", blocks.substr(0, blocks.size() - 10000));
    // A compressed file of 30 KiB in a stream of under 4 KiB: past the fuzz
    // build's output buffer, so the writer thread takes a hand-over; and the
    // same archive cut inside the stream, which ends the run while it writes.
    std::string phrase;
    while (phrase.size() < 30 * 1024) phrase += "warp core breach in sector 7, ";
    const std::string past =
        BuildArchive({.Directories = {{"LONG", {compressed("LOG.TXT", phrase)}}}});
    WriteFile(folder / "seed-compressed-past-buffer.arc", past);
    WriteFile(folder / "seed-compressed-past-buffer-cut.arc", past.substr(0, past.size() - 40));
    // Two compressed files of about 1.5 KiB of stream each, in chunks of
    // both kinds of a few hundred bytes, behind a small one: the workers of
    // the parts build (KALDEREX_FUZZ_PARTS) decode each in parts side by
    // side; and the same archive cut inside the second's later chunks, which
    // fails a part ahead and ends the run in the serial decode.
    auto chunked = [](std::string name, unsigned seed) {
        std::string stream;
        std::string content;
        for (unsigned i = 0; i < 8; ++i) {
            const std::string piece = Mixed(150 + 40 * std::size_t{i}, seed + i);
            stream += i % 3 == 1 ? RawChunk(piece) : CompressedChunk(piece);
            content += piece;
        }
        return Compressed(std::move(name), stream, static_cast<std::int32_t>(content.size()));
    };
    const std::string parts = BuildArchive(
        {.Directories = {
             {"PARTS", {Stored("SMALL", "small"), chunked("FIRST", 20), chunked("SECOND", 40)}},
         }});
    WriteFile(folder / "seed-compressed-parts.arc", parts);
    WriteFile(folder / "seed-compressed-parts-cut.arc", parts.substr(0, parts.size() - 300));
}

// The encode target's seeds: a thread count, a number of copies, data.
// Copies past a raw chunk's size reach past one segment.
void WriteEncodeSeeds(const std::filesystem::path& folder) {
    auto write = [&](const std::string& name, unsigned threads, unsigned copies,
                     const std::string& data) {
        const bool large = copies * data.size() > 40000;
        std::string input = {static_cast<char>((threads - 1) | (large ? 4 : 0)),
                             static_cast<char>(copies - 1)};
        WriteFile(folder / ("seed-" + name), input + data);
    };
    std::mt19937 random(5);
    std::string noise(2000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    std::string block(4096, '\0');
    for (char& byte : block) byte = static_cast<char>(random());
    write("empty", 1, 1, "");
    write("text", 2, 1, Text());
    write("periods", 1, 3, Periods());
    write("spaces", 3, 1, std::string(300, ' '));
    write("noise", 1, 1, noise);
    // Beyond one raw chunk and one segment.
    write("noise-raw-limit", 2, 17, noise);
    write("ring-size-period", 4, 70, block);
    write("text-and-noise", 3, 60, Text() + noise);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
        return 64;
    }
    std::filesystem::path corpus = argv[1];
    std::filesystem::create_directories(corpus / "decode");
    std::filesystem::create_directories(corpus / "run");
    std::filesystem::create_directories(corpus / "encode");
    WriteDecodeSeeds(corpus / "decode");
    WriteEncodeSeeds(corpus / "encode");
    WriteRunSeeds(corpus / "run", std::string(KALDEREX_SOURCE_DIR) + "/examples/sample");
    return 0;
}
