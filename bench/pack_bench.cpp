// The chunk stream encoder on text and on mixed data: its speed on one
// thread and on every core, and its stream's size against exact greedy
// longest matches in chunks filled to the payload limit (the test
// support's greedy encoder). Two corpora of 16 MiB, made from files of this
// machine: text (headers and documentation) and mixed (the same text,
// halved, and shared libraries). Each is encoded as one file and as its many
// files (segments of every file spread over the threads).
//
// With --memory N, instead: N MiB of generated text encoded as one file
// streamed segment by segment (as many segments at a time as threads),
// and the peak resident size of the process.
//
//   kalderex_pack_bench [--runs N] [--threads N] [--memory N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format/encode.h"
#include "support/chunk_coder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t CorpusSize = 16 * MiB;

using Bytes = std::vector<unsigned char>;

Bytes Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return Bytes(text.begin(), text.end());
}

bool IsText(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext != ".gz" && ext != ".xz" && ext != ".bz2" && ext != ".zst" && ext != ".png" &&
           ext != ".jpg" && ext != ".svgz";
}
bool IsLibrary(const fs::path& path) {
    return path.filename().string().find(".so") != std::string::npos;
}

// Regular files below root in path order, added until `limit` bytes more
// (the last one cut).
void Gather(std::vector<Bytes>& files, const fs::path& root, std::size_t limit,
            bool (*wanted)(const fs::path&)) {
    std::vector<fs::path> paths;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored) && wanted(it->path()))
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::size_t taken = 0;
    for (const fs::path& path : paths) {
        if (taken >= limit) break;
        Bytes bytes = Slurp(path);
        if (bytes.empty()) continue;
        bytes.resize(std::min(bytes.size(), limit - taken));
        taken += bytes.size();
        files.push_back(std::move(bytes));
    }
}

struct Corpus {
    const char* Name;
    std::vector<Bytes> Files;
    Bytes Whole;  // the files joined
};

Corpus MakeCorpus(const char* name, std::size_t textShare) {
    Corpus corpus{name, {}, {}};
    Gather(corpus.Files, "/usr/include", textShare / 2, IsText);
    Gather(corpus.Files, "/usr/share/doc", textShare / 2, IsText);
    if (textShare < CorpusSize)
        Gather(corpus.Files, "/usr/lib/x86_64-linux-gnu", CorpusSize - textShare, IsLibrary);
    for (const Bytes& file : corpus.Files)
        corpus.Whole.insert(corpus.Whole.end(), file.begin(), file.end());
    return corpus;
}

double Seconds(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `runs` timings, and the streams of the last run.
struct Timed {
    double Best = 1e30;
    std::vector<Bytes> Streams;
};

Timed EncodeWhole(const Bytes& data, unsigned threads, int runs) {
    Timed timed;
    for (int run = 0; run < runs; ++run) {
        Bytes stream;
        timed.Best = std::min(
            timed.Best, Seconds([&] { stream = kalderex::EncodeChunkStream(data, threads); }));
        timed.Streams = {std::move(stream)};
    }
    return timed;
}

// Every file's segments, all of them spread over the threads at once.
Timed EncodeFiles(const std::vector<Bytes>& files, unsigned threads, int runs) {
    using kalderex::EncodeSegmentSize;
    std::vector<std::span<const unsigned char>> segments;
    for (const Bytes& file : files) {
        for (std::size_t at = 0; at < file.size(); at += EncodeSegmentSize)
            segments.push_back(
                std::span(file).subspan(at, std::min(EncodeSegmentSize, file.size() - at)));
    }
    Timed timed;
    for (int run = 0; run < runs; ++run) {
        std::vector<Bytes> streams(segments.size());
        timed.Best = std::min(
            timed.Best, Seconds([&] { kalderex::EncodeSegments(segments, streams, threads); }));
        timed.Streams = std::move(streams);
    }
    return timed;
}

std::size_t Total(const std::vector<Bytes>& streams) {
    std::size_t total = 0;
    for (const Bytes& stream : streams) total += stream.size();
    return total;
}

std::size_t Greedy(const Bytes& data) {
    return kalderex::test::PackStream(std::string(data.begin(), data.end()),
                                      kalderex::test::Search::Exhaustive)
        .size();
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
    const std::string bytes(stream.begin(), stream.end());
    const kalderex::test::Decoded decoded =
        kalderex::test::ReferenceDecode(bytes, static_cast<std::int32_t>(bytes.size()));
    return !decoded.EndedShort && decoded.Output == std::string(data.begin(), data.end());
}

// Streams `mib` MiB of generated text through the encoder, `threads`
// segments at a time, and prints the peak resident size.
int MeasureMemory(std::size_t mib, unsigned threads) {
    using kalderex::EncodeSegmentSize;
    static const char* const words[] = {"the ",  "ring ",    "chunk ", "copy ", "of ",
                                        "data ", "segment ", "    ",   "\r\n",  "KALDEREX "};
    std::mt19937 random(1);
    std::vector<Bytes> batch(threads, Bytes(EncodeSegmentSize));
    std::vector<Bytes> streams(threads);
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < mib * MiB) {
        std::vector<std::span<const unsigned char>> segments;
        for (Bytes& segment : batch) {
            std::size_t at = 0;
            while (at < segment.size()) {
                const char* word = words[random() % std::size(words)];
                for (; *word != '\0' && at < segment.size(); ++word)
                    segment[at++] = static_cast<unsigned char>(*word);
            }
            segments.push_back(segment);
        }
        kalderex::EncodeSegments(segments, streams, threads);
        in += threads * EncodeSegmentSize;
        out += Total(streams);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%zu MiB streamed on %u threads, %u segments of %zu KiB at a time: %zu bytes out, "
        "peak resident size %.1f MiB\n",
        in / MiB, threads, threads, EncodeSegmentSize / 1024, out,
        static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t memory = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--threads") == 0)
            cores = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
        if (std::strcmp(argv[i], "--memory") == 0)
            memory = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    if (memory != 0) return MeasureMemory(memory, cores);
    std::printf(
        "| corpus | input | greedy | encoder | smaller | 1 thread | %u threads | per core |\n",
        cores);
    std::printf("|---|---|---|---|---|---|---|---|\n");
    bool ok = true;
    for (Corpus corpus : {MakeCorpus("text", CorpusSize), MakeCorpus("mixed", CorpusSize / 2)}) {
        const double mb = static_cast<double>(corpus.Whole.size()) / 1e6;
        // One file.
        const Timed one = EncodeWhole(corpus.Whole, 1, runs);
        const Timed all = EncodeWhole(corpus.Whole, cores, runs);
        ok = ok && one.Streams == all.Streams && DecodesTo(one.Streams[0], corpus.Whole);
        const std::size_t greedy = Greedy(corpus.Whole);
        const std::size_t size = Total(one.Streams);
        std::printf(
            "| %s, one file | %zu | %zu | %zu | %.2f %% | %.1f MB/s (1 core) | %.1f MB/s (%u "
            "cores) | %.1f MB/s |\n",
            corpus.Name, corpus.Whole.size(), greedy, size,
            100.0 * (1.0 - static_cast<double>(size) / static_cast<double>(greedy)), mb / one.Best,
            mb / all.Best, cores, mb / all.Best / cores);
        // Its files.
        const Timed filesOne = EncodeFiles(corpus.Files, 1, runs);
        const Timed filesAll = EncodeFiles(corpus.Files, cores, runs);
        ok = ok && filesOne.Streams == filesAll.Streams;
        std::size_t greedyFiles = 0;
        for (const Bytes& file : corpus.Files) greedyFiles += Greedy(file);
        const std::size_t sizeFiles = Total(filesOne.Streams);
        std::printf(
            "| %s, %zu files | %zu | %zu | %zu | %.2f %% | %.1f MB/s (1 core) | %.1f MB/s (%u "
            "cores) | %.1f MB/s |\n",
            corpus.Name, corpus.Files.size(), corpus.Whole.size(), greedyFiles, sizeFiles,
            100.0 * (1.0 - static_cast<double>(sizeFiles) / static_cast<double>(greedyFiles)),
            mb / filesOne.Best, mb / filesAll.Best, cores, mb / filesAll.Best / cores);
        std::fflush(stdout);
    }
    if (!ok) std::printf("FAILED: a stream does not decode back, or threads changed its bytes\n");
    return ok ? 0 : 1;
}
