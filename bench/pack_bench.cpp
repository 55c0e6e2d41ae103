// The chunk stream encoder on text and on mixed data, against the LZSS
// coder of 1989 run over each input as one stream (lzss_1989.h): the sizes,
// and the speed on one thread (the two timed in turn, run after run) and on
// every core. Two corpora of 16 MiB, made from files of this machine: text
// (headers and documentation) and mixed (the same text, halved, and shared
// libraries). Each is encoded as one file and as its many files (segments
// of every file spread over the threads; the 1989 coder codes each file as
// a stream of its own).
//
// Then the small files of both corpora against the least chunk stream found
// by trying every source (optimal_parse.h): each compressed chunk the
// encoder wrote against the least payload of the same bytes, and the whole
// stream against the least stream with chunk cuts chosen freely.
//
// With --memory N, instead: N MiB of generated text encoded as one file
// streamed segment by segment (as many segments at a time as threads),
// and the peak resident size of the process.
//
//   kalderex_pack_bench [--runs N] [--threads N] [--memory N] [--small MIB]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format/encode.h"
#include "lzss_1989.h"
#include "optimal_parse.h"
#include "support/chunk_coder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t CorpusSize = 16 * MiB;
// The files held to the least stream: small ones (most of them one chunk),
// and files of several chunks but one segment, where the cuts count. The
// least stream may start a compressed chunk every so many bytes.
constexpr std::size_t SmallFile = 64 * 1024;
constexpr std::size_t SmallGrid = 64;
constexpr std::size_t SegmentFileGrid = 256;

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

// The libraries below root from `least` to `most` bytes long, in path
// order, until `limit` bytes.
std::vector<Bytes> LibrariesBetween(const fs::path& root, std::size_t least, std::size_t most,
                                    std::size_t limit) {
    std::vector<fs::path> paths;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored) || !IsLibrary(it->path()))
            continue;
        const std::uintmax_t size = it->file_size(ignored);
        if (!ignored && size >= least && size <= most) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> files;
    std::size_t taken = 0;
    for (const fs::path& path : paths) {
        Bytes bytes = Slurp(path);
        if (bytes.size() < least || bytes.size() > most) continue;
        if (taken + bytes.size() > limit) break;
        taken += bytes.size();
        files.push_back(std::move(bytes));
    }
    return files;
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

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median and the range of some timings.
struct Spread {
    double Median = 0;
    double Least = 0;
    double Most = 0;
};
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Speeds in MB/s (10^6 bytes a second) from timings of `bytes` bytes.
Spread Rates(const std::vector<double>& seconds, std::size_t bytes) {
    std::vector<double> rates;
    for (double s : seconds) rates.push_back(static_cast<double>(bytes) / 1e6 / s);
    return SpreadOf(rates);
}

std::string Show(const Spread& spread, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f%s (%.1f - %.1f)", spread.Median, unit, spread.Least,
                  spread.Most);
    return text;
}

std::string ShowRatio(const Spread& spread) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx (%.2f - %.2f)", spread.Median, spread.Least,
                  spread.Most);
    return text;
}

std::size_t Total(const std::vector<Bytes>& streams) {
    std::size_t total = 0;
    for (const Bytes& stream : streams) total += stream.size();
    return total;
}

// The encoder's segments of some files, in order.
std::vector<std::span<const unsigned char>> SegmentsOf(const std::vector<Bytes>& files) {
    using kalderex::EncodeSegmentSize;
    std::vector<std::span<const unsigned char>> segments;
    for (const Bytes& file : files) {
        for (std::size_t at = 0; at < file.size(); at += EncodeSegmentSize)
            segments.push_back(
                std::span(file).subspan(at, std::min(EncodeSegmentSize, file.size() - at)));
    }
    return segments;
}

bool DecodesTo(const Bytes& stream, const Bytes& data) {
    const std::string bytes(stream.begin(), stream.end());
    const kalderex::test::Decoded decoded =
        kalderex::test::ReferenceDecode(bytes, static_cast<std::int32_t>(bytes.size()));
    return !decoded.EndedShort && decoded.Output == std::string(data.begin(), data.end());
}

// One row: the files as they come (one file, or many), coded by the 1989
// coder and by the encoder on one thread in turn, `runs` times, then by the
// encoder on every core.
bool Row(const char* what, const std::vector<Bytes>& files, unsigned cores, int runs) {
    const std::vector<std::span<const unsigned char>> segments = SegmentsOf(files);
    std::size_t input = 0;
    for (const Bytes& file : files) input += file.size();
    std::vector<double> old;
    std::vector<double> one;
    std::vector<double> all;
    std::vector<double> speedup;
    std::vector<Bytes> oldStreams(files.size());
    std::vector<Bytes> streams(segments.size());
    std::vector<Bytes> allStreams(segments.size());
    for (int run = 0; run < runs; ++run) {
        old.push_back(Seconds([&] {
            for (std::size_t i = 0; i < files.size(); ++i)
                oldStreams[i] = kalderex::bench::Lzss1989Encode(files[i]);
        }));
        one.push_back(Seconds([&] { kalderex::EncodeSegments(segments, streams, 1); }));
        all.push_back(Seconds([&] { kalderex::EncodeSegments(segments, allStreams, cores); }));
        speedup.push_back(old.back() / one.back());
    }
    bool ok = streams == allStreams;
    for (std::size_t i = 0; i < files.size() && ok; ++i)
        ok = kalderex::bench::Lzss1989Decode(oldStreams[i]) == files[i];
    if (files.size() == 1) {
        Bytes joined;
        for (const Bytes& stream : streams)
            joined.insert(joined.end(), stream.begin(), stream.end());
        ok = ok && DecodesTo(joined, files[0]);
    }
    const std::size_t oldSize = Total(oldStreams);
    const std::size_t size = Total(streams);
    const Spread allRates = Rates(all, input);
    std::printf("| %s | %zu | %zu | %zu | %.4f | %s | %s | %s | %s | %.1f MB/s |\n", what, input,
                oldSize, size, static_cast<double>(size) / static_cast<double>(oldSize),
                Show(Rates(old, input), " MB/s").c_str(), Show(Rates(one, input), " MB/s").c_str(),
                ShowRatio(SpreadOf(speedup)).c_str(), Show(allRates, " MB/s").c_str(),
                allRates.Median / cores);
    std::fflush(stdout);
    return ok;
}

// What a chunk stream's chunks hold: the decoded bytes of each, whether it
// is raw, and a compressed chunk's payload in bits (9 a literal, 17 a copy,
// counted from its flag bytes).
struct ChunkOf {
    std::size_t Decoded = 0;
    bool Raw = false;
    std::size_t Payload = 0;
    std::uint64_t Bits = 0;
};
std::vector<ChunkOf> ChunksOf(const Bytes& stream) {
    std::vector<ChunkOf> chunks;
    for (std::size_t at = 0; at + 2 <= stream.size();) {
        const unsigned header = unsigned{stream[at]} << 8 | stream[at + 1];
        const std::size_t length = header & 0x7FFF;
        const std::string one(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        ChunkOf chunk;
        chunk.Decoded = kalderex::test::ReferenceDecode(one, static_cast<std::int32_t>(one.size()))
                            .Output.size();
        chunk.Raw = (header & 0x8000) != 0;
        chunk.Payload = length;
        if (!chunk.Raw) {
            const unsigned char* payload = &stream[at + 2];
            for (std::size_t p = 0; p < length;) {
                const unsigned flags = payload[p++];
                for (int bit = 0; bit < 8 && p < length; ++bit) {
                    const bool copy = (flags >> bit & 1) == 0 && p + 1 < length;
                    chunk.Bits += copy ? 17 : 9;
                    p += copy ? 2 : 1;
                }
            }
        }
        chunks.push_back(chunk);
        at += 2 + length;
    }
    return chunks;
}

// The files of a corpus from `least` to `most` bytes long (up to `limit`
// bytes of them) against the least stream, with cuts on `grid`.
void AgainstTheLeast(const char* what, const std::vector<Bytes>& corpus, std::size_t least,
                     std::size_t most, std::size_t limit, std::size_t grid) {
    std::size_t files = 0;
    std::size_t input = 0;
    std::uint64_t bits = 0;
    std::uint64_t leastBits = 0;
    std::size_t chunks = 0;
    std::size_t equal = 0;
    std::uint64_t bytes = 0;
    std::uint64_t leastBytes = 0;
    for (const Bytes& file : corpus) {
        if (file.size() < least || file.size() > most) continue;
        if (input + file.size() > limit) break;
        ++files;
        input += file.size();
        const Bytes stream = kalderex::EncodeChunkStream(file, 1);
        const kalderex::bench::EveryMatch matches(file);
        std::size_t begin = 0;
        for (const ChunkOf& chunk : ChunksOf(stream)) {
            if (!chunk.Raw) {
                const std::uint64_t fewest =
                    kalderex::bench::LeastChunkBits(matches, begin, begin + chunk.Decoded);
                ++chunks;
                equal += chunk.Bits == fewest ? 1 : 0;
                bits += chunk.Bits;
                leastBits += fewest;
            }
            begin += chunk.Decoded;
        }
        bytes += stream.size();
        leastBytes += kalderex::bench::LeastStreamBytes(matches, grid);
    }
    std::printf(
        "| %s | %zu | %zu | %zu | %zu of %zu | %llu | %llu | %+.4f %% | %llu | %llu | %+.4f %% |\n",
        what, grid, files, input, equal, chunks, static_cast<unsigned long long>(leastBits),
        static_cast<unsigned long long>(bits),
        100.0 * (static_cast<double>(bits) / static_cast<double>(leastBits) - 1.0),
        static_cast<unsigned long long>(leastBytes), static_cast<unsigned long long>(bytes),
        100.0 * (static_cast<double>(bytes) / static_cast<double>(leastBytes) - 1.0));
    std::fflush(stdout);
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
    int runs = 5;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t memory = 0;
    std::size_t small = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--threads") == 0)
            cores = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
        if (std::strcmp(argv[i], "--memory") == 0)
            memory = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
        if (std::strcmp(argv[i], "--small") == 0)
            small = static_cast<std::size_t>(std::max(0, std::atoi(argv[i + 1])));
    }
    if (memory != 0) return MeasureMemory(memory, cores);
    std::printf(
        "| corpus | input | 1989 coder | encoder | size / 1989 | 1989, 1 thread | encoder, 1 "
        "thread | speed / 1989 | encoder, %u threads | per core |\n",
        cores);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    bool ok = true;
    std::vector<Corpus> corpora;
    corpora.push_back(MakeCorpus("text", CorpusSize));
    corpora.push_back(MakeCorpus("mixed", CorpusSize / 2));
    for (const Corpus& corpus : corpora) {
        const std::string one = std::string(corpus.Name) + ", one file";
        ok = Row(one.c_str(), {corpus.Whole}, cores, runs) && ok;
        const std::string many =
            std::string(corpus.Name) + ", " + std::to_string(corpus.Files.size()) + " files";
        ok = Row(many.c_str(), corpus.Files, cores, runs) && ok;
    }
    if (small != 0) {
        std::printf(
            "\n| files | cut grid | files | input | chunks at the least | least bits | encoder "
            "bits | over | least stream | encoder stream | over |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
        const std::size_t limit = small * MiB;
        const fs::path libraryRoot = "/usr/lib/x86_64-linux-gnu";
        const std::vector<Bytes> smallLibraries =
            LibrariesBetween(libraryRoot, 1, SmallFile, limit);
        const std::vector<Bytes> segmentLibraries =
            LibrariesBetween(libraryRoot, SmallFile + 1, kalderex::EncodeSegmentSize, limit);
        AgainstTheLeast("text, up to 64 KiB", corpora[0].Files, 1, SmallFile, limit, SmallGrid);
        AgainstTheLeast("libraries, up to 64 KiB", smallLibraries, 1, SmallFile, limit, SmallGrid);
        AgainstTheLeast("text, 64 to 256 KiB", corpora[0].Files, SmallFile + 1,
                        kalderex::EncodeSegmentSize, limit, SegmentFileGrid);
        AgainstTheLeast("libraries, 64 to 256 KiB", segmentLibraries, SmallFile + 1,
                        kalderex::EncodeSegmentSize, limit, SegmentFileGrid);
    }
    if (!ok) std::printf("FAILED: a stream does not decode back, or threads changed its bytes\n");
    return ok ? 0 : 1;
}
