// Throughput of the entry data paths on 64 MiB of realistic data (text and
// binaries found on this machine), each writing into a real file:
//   DecodeCompressed  the tool's chunk decoder on the packed stream
//   CopyBlocks        the tool's block copy of the data as a stored entry
//   DecodeInMemory    the decoder alone, from the stream in memory into a
//                     MemorySink (no file on either side)
//   CopyInMemory      the block copy alone, likewise
//   ScanChunks        the chunk headers alone, read from the file (what the
//                     parallel decode does before it starts its workers)
//   ScanThroughWindows  the same walk with MoveArchive and ReadBlock, which
//                     fill a 64 KiB window for nearly every header: the
//                     reference point for the scan's direct reads
//   ScanAndDecode/N   the scan, then the chunks in N ranges of about equal
//                     stream bytes, each decoded on a thread of its own from
//                     its own reader into its own MemorySink, all in memory:
//                     compare with DecodeInMemory
//   GetcPutcDecoder   a plain decoder of the same stream that reads with getc
//                     and writes with putc, byte by byte, as the classic
//                     public LZSS coders do: the reference point
// The data and its packed stream are made once and kept in the temporary
// directory ($TMPDIR or /tmp). Bytes per second count decoded bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "extract/output_file.h"
#include "format/byte_sink.h"
#include "format/chunk_format.h"
#include "format/chunk_scan.h"
#include "format/decode.h"
#include "format/layout.h"
#include "support/chunk_coder.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DataSize = 64u << 20;

std::string TempPath(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/" + name;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Store(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Regular files below the roots in path order, appended until limit.
void Gather(std::string& data, const std::vector<std::string>& roots, std::size_t limit,
            bool (*wanted)(const fs::path&)) {
    std::vector<fs::path> files;
    for (const auto& root : roots) {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && wanted(it->path())) {
                files.push_back(it->path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (data.size() >= limit) break;
        std::string bytes = Slurp(file);
        data.append(bytes, 0, std::min(bytes.size(), limit - data.size()));
    }
}

bool IsText(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext != ".gz" && ext != ".xz" && ext != ".bz2" && ext != ".zst" && ext != ".png";
}
bool Any(const fs::path&) { return true; }

struct Corpus {
    std::string DataPath;    // the data: a stored entry
    std::string StreamPath;  // its packed stream: a compressed entry
    std::int32_t StreamSize = 0;
    std::string Data;
};

// A quarter documentation, a quarter headers, half programs.
const Corpus& TheCorpus() {
    static Corpus corpus = [] {
        Corpus c;
        c.DataPath = TempPath("kalderex-bench-1.data");
        c.StreamPath = TempPath("kalderex-bench-1.stream");
        std::error_code ignored;
        if (fs::file_size(c.DataPath, ignored) == DataSize && fs::exists(c.StreamPath, ignored)) {
            c.Data = Slurp(c.DataPath);
        } else {
            Gather(c.Data, {"/usr/share/doc"}, DataSize / 4, IsText);
            Gather(c.Data, {"/usr/include"}, DataSize / 2, IsText);
            Gather(c.Data, {"/usr/bin"}, DataSize, Any);
            if (c.Data.size() < DataSize) c.Data.resize(DataSize, '\0');
            Store(c.StreamPath, kalderex::test::PackStream(c.Data));
            Store(c.DataPath, c.Data);
        }
        c.StreamSize = static_cast<std::int32_t>(fs::file_size(c.StreamPath));
        return c;
    }();
    return corpus;
}

const std::string& OutputPath() {
    static const std::string path =
        TempPath("kalderex-bench-" + std::to_string(::getpid()) + ".out");
    return path;
}

// One entry's move from an archive into a freshly created output file.
struct EntryMove {
    kalderex::Channels Channels;
    std::unique_ptr<kalderex::Archive> Source = std::make_unique<kalderex::Archive>();
    std::unique_ptr<kalderex::OutputFile> Output = std::make_unique<kalderex::OutputFile>();

    explicit EntryMove(const std::string& archivePath) {
        kalderex::PrepareConsole(Channels, STDOUT_FILENO);
        Output->AbortTo = &Channels;
        if (!kalderex::OpenArchive(*Source, archivePath)) std::abort();
    }
    ~EntryMove() { kalderex::CloseArchive(Channels, *Source); }

    // The move, timed from the attach of the output file, which is
    // truncated (freeing the pages of the previous run's 64 MiB) untimed.
    template <typename Move>
    void Run(benchmark::State* state, Move move) {
        if (state != nullptr) state->PauseTiming();
        kalderex::MoveArchive(Source->Reader, 0);
        kalderex::host::FileHandle file = kalderex::host::NoFile;
        if (kalderex::test::CreateOrTruncate(OutputPath(), file) != 0) std::abort();
        if (state != nullptr) state->ResumeTiming();
        kalderex::AttachOutput(*Output, file);
        move(Source->Reader, *Output);
        kalderex::CloseOutput(*Output);
    }
};

bool OutputMatches(benchmark::State& state, const std::string& expected) {
    if (Slurp(OutputPath()) == expected) return true;
    state.SkipWithError("the output differs from the data");
    return false;
}

// The two moves, from any reader into any sink.
auto DecodeMove(const Corpus& corpus) {
    return [&corpus](kalderex::ArchiveReader& archive, kalderex::ByteSink& output) {
        std::int64_t bytesRead = 0;
        if (kalderex::DecodeCompressed(archive, output, corpus.StreamSize, bytesRead).Failed())
            std::abort();
        benchmark::DoNotOptimize(bytesRead);
    };
}
auto CopyMove(const Corpus& corpus) {
    return [&corpus](kalderex::ArchiveReader& archive, kalderex::ByteSink& output) {
        if (kalderex::CopyBlocks(archive, output, static_cast<std::int32_t>(corpus.Data.size()))
                .Failed())
            std::abort();
    };
}

void DecodeCompressed(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    EntryMove entry(corpus.StreamPath);
    auto decode = DecodeMove(corpus);
    entry.Run(nullptr, decode);
    if (!OutputMatches(state, corpus.Data)) return;
    for (auto _ : state) entry.Run(&state, decode);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
    state.counters["ratio"] =
        static_cast<double>(corpus.StreamSize) / static_cast<double>(corpus.Data.size());
}

void CopyBlocks(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    EntryMove entry(corpus.DataPath);
    auto copy = CopyMove(corpus);
    entry.Run(nullptr, copy);
    if (!OutputMatches(state, corpus.Data)) return;
    for (auto _ : state) entry.Run(&state, copy);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
}

// The codec alone, on the stream and the data held in memory: a memory
// source and a MemorySink, no file on either side.
struct InMemory {
    std::string Bytes;
    kalderex::MemoryBytes Memory;
    std::unique_ptr<kalderex::ArchiveReader> Reader = std::make_unique<kalderex::ArchiveReader>();
    kalderex::MemorySink Sink;

    explicit InMemory(const std::string& path) : Bytes(Slurp(path)) {
        Memory = {reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size()};
        Sink.Stored.reserve(TheCorpus().Data.size());
    }
    template <typename Move>
    void Run(Move move) {
        kalderex::AttachSource(*Reader, kalderex::MemorySource(Memory));
        Sink.Reset();
        move(*Reader, Sink);
        if (Sink.Flush().Failed()) std::abort();
    }
    bool Matches(benchmark::State& state, const std::string& expected) const {
        if (Sink.Stored.size() == expected.size() &&
            std::memcmp(Sink.Stored.data(), expected.data(), expected.size()) == 0)
            return true;
        state.SkipWithError("the output differs from the data");
        return false;
    }
};

// One move in memory, from the file at the path (read once, untimed).
template <typename Move>
void MoveInMemory(benchmark::State& state, const std::string& path, Move move) {
    const Corpus& corpus = TheCorpus();
    InMemory entry(path);
    entry.Run(move);
    if (!entry.Matches(state, corpus.Data)) return;
    for (auto _ : state) entry.Run(move);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
}

void DecodeInMemory(benchmark::State& state) {
    MoveInMemory(state, TheCorpus().StreamPath, DecodeMove(TheCorpus()));
}

void CopyInMemory(benchmark::State& state) {
    MoveInMemory(state, TheCorpus().DataPath, CopyMove(TheCorpus()));
}

// The chunk headers of the stream in the file, as ScanChunks reads them and
// as a plain walk through the readers' windows would.
template <typename Scan>
void ScanFile(benchmark::State& state, Scan scan) {
    const Corpus& corpus = TheCorpus();
    EntryMove entry(corpus.StreamPath);
    std::vector<kalderex::ChunkPlace> chunks;
    for (auto _ : state) {
        kalderex::MoveArchive(entry.Source->Reader, 0);
        chunks.clear();
        std::int64_t bytesRead = 0;
        if (scan(entry.Source->Reader, corpus.StreamSize, chunks, bytesRead).Failed() ||
            bytesRead != corpus.StreamSize)
            std::abort();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
    state.counters["chunks"] = static_cast<double>(chunks.size());
}

kalderex::Status ScanWithReadBlock(kalderex::ArchiveReader& reader, std::int32_t compressedSize,
                                   std::vector<kalderex::ChunkPlace>& chunks,
                                   std::int64_t& bytesRead) {
    bytesRead = 0;
    std::uint64_t position = kalderex::ArchivePosition(reader);
    while (bytesRead < compressedSize) {
        unsigned char header[2];
        kalderex::MoveArchive(reader, position);
        FORWARD_IF_ERROR(kalderex::ReadBlock(reader, header, 2));
        const unsigned word = static_cast<unsigned>(header[0] << 8 | header[1]);
        const auto length = static_cast<std::int32_t>(word & kalderex::PayloadLengthMask);
        chunks.push_back({position, length, (word & kalderex::RawChunkFlag) != 0});
        position += 2 + static_cast<std::uint64_t>(length);
        bytesRead += 2 + length;
    }
    return {};
}

void ScanChunks(benchmark::State& state) {
    ScanFile(state, [](kalderex::ArchiveReader& reader, std::int32_t size,
                       std::vector<kalderex::ChunkPlace>& chunks, std::int64_t& bytesRead) {
        return kalderex::ScanChunks(reader, size, chunks, bytesRead);
    });
}

void ScanThroughWindows(benchmark::State& state) { ScanFile(state, ScanWithReadBlock); }

// One worker of the parallel decode: a reader and a sink of its own.
struct Worker {
    std::unique_ptr<kalderex::ArchiveReader> Reader = std::make_unique<kalderex::ArchiveReader>();
    kalderex::MemorySink Sink;
    std::span<const kalderex::ChunkPlace> Range;
    kalderex::Status Result;
};

void ScanAndDecode(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    const std::string stream = Slurp(corpus.StreamPath);
    const kalderex::MemoryBytes memory{reinterpret_cast<const unsigned char*>(stream.data()),
                                       stream.size()};
    const auto threads = static_cast<std::size_t>(state.range(0));
    auto scanner = std::make_unique<kalderex::ArchiveReader>();
    std::vector<Worker> workers(threads);
    for (Worker& worker : workers) {
        kalderex::AttachSource(*worker.Reader, kalderex::MemorySource(memory));
        worker.Sink.Stored.reserve(corpus.Data.size());
    }
    std::vector<kalderex::ChunkPlace> chunks;
    auto run = [&] {
        kalderex::AttachSource(*scanner, kalderex::MemorySource(memory));
        chunks.clear();
        std::int64_t bytesRead = 0;
        if (kalderex::ScanChunks(*scanner, corpus.StreamSize, chunks, bytesRead).Failed())
            std::abort();
        // Ranges of about equal stream bytes.
        std::size_t first = 0;
        for (std::size_t k = 0; k < threads; ++k) {
            const std::uint64_t end = (k + 1) * stream.size() / threads;
            std::size_t last = first;
            while (last < chunks.size() && (k + 1 == threads || chunks[last].Position < end))
                ++last;
            workers[k].Range = {chunks.data() + first, last - first};
            workers[k].Sink.Reset();
            first = last;
        }
        std::vector<std::thread> running;
        for (Worker& worker : workers) {
            running.emplace_back([&worker] {
                worker.Result = kalderex::DecodeChunks(*worker.Reader, worker.Sink, worker.Range);
            });
        }
        for (std::thread& thread : running) thread.join();
        for (const Worker& worker : workers)
            if (worker.Result.Failed()) std::abort();
    };
    run();
    std::string joined;
    for (const Worker& worker : workers)
        joined.append(worker.Sink.Stored.begin(), worker.Sink.Stored.end());
    if (joined != corpus.Data) {
        state.SkipWithError("the output differs from the data");
        return;
    }
    for (auto _ : state) run();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
}

// The classic shape: getc for every input byte, putc for every output byte,
// the ring as a 4096-byte array.
bool GetcPutcDecode(std::FILE* in, std::FILE* out, std::int32_t compressedSize) {
    unsigned char ring[4096];
    std::int32_t bytesRead = 0;
    while (bytesRead < compressedSize) {
        int high = getc(in);
        int low = getc(in);
        if (high == EOF || low == EOF) return false;
        unsigned header = static_cast<unsigned>(high << 8 | low);
        int length = static_cast<int>(header & 0x7FFF);
        bytesRead += 2;
        if (header & 0x8000) {
            for (int n = 0; n < length; ++n) {
                int c = getc(in);
                if (c == EOF) return false;
                putc(c, out);
            }
        } else {
            std::memset(ring, ' ', sizeof ring);
            unsigned r = 4078;
            int payloadRead = 0;
            while (payloadRead < length) {
                unsigned flags = static_cast<unsigned>(getc(in));
                ++payloadRead;
                for (int step = 0; step < 8; ++step, flags >>= 1) {
                    if ((flags & 1) == 0 && payloadRead < length - 1) {
                        int i = getc(in);
                        int j = getc(in);
                        if (j == EOF) return false;
                        payloadRead += 2;
                        i |= (j & 0xF0) << 4;
                        j = (j & 0x0F) + 2;
                        for (int k = 0; k <= j; ++k) {
                            int c = ring[(i + k) & 4095];
                            putc(c, out);
                            ring[r++] = static_cast<unsigned char>(c);
                            r &= 4095;
                        }
                    } else if (payloadRead < length) {
                        int c = getc(in);
                        if (c == EOF) return false;
                        ++payloadRead;
                        putc(c, out);
                        ring[r++] = static_cast<unsigned char>(c);
                        r &= 4095;
                    }
                }
            }
        }
        bytesRead += length;
    }
    return true;
}

void GetcPutcDecoder(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    auto decode = [&](benchmark::State* timed) {
        // Opening with "wb" truncates the previous output: untimed.
        if (timed != nullptr) timed->PauseTiming();
        std::FILE* in = std::fopen(corpus.StreamPath.c_str(), "rb");
        std::FILE* out = std::fopen(OutputPath().c_str(), "wb");
        if (timed != nullptr) timed->ResumeTiming();
        if (in == nullptr || out == nullptr || !GetcPutcDecode(in, out, corpus.StreamSize))
            std::abort();
        std::fclose(in);
        if (std::fclose(out) != 0) std::abort();
    };
    decode(nullptr);
    if (!OutputMatches(state, corpus.Data)) return;
    for (auto _ : state) decode(&state);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus.Data.size()));
}

BENCHMARK(DecodeCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodeInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanThroughWindows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanAndDecode)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(GetcPutcDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(OutputPath().c_str());
    return 0;
}
