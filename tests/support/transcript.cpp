/*
 * Builds the byte-exact console and log text expected of a run, in pieces that can be joined.
 * Templates go through Filled, which sets line ends, squares and named values; the pieces for
 * single steps are then combined into longer ones, up to a complete run. Joining appends to the
 * two channels separately and adds no separator, so a piece must bring its own line ends. Golden
 * instead reads both channels from files and replaces just the version mark.
 */
#include "support/transcript.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "kalderex_version.h"
#include "support/files.h"

namespace kalderex::test {

Transcript operator+(Transcript left, const Transcript& right) { return left += right; }

Transcript& operator+=(Transcript& left, const Transcript& right) {
    left.Console += right.Console;
    left.Log += right.Log;
    return left;
}

// No placeholders or squares are replaced here, so braces pass through as they are. An empty list
// gives an empty string, not an empty line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

Transcript Reported(const std::vector<std::string>& lines) { return {Lines(lines), Lines(lines)}; }
Transcript ConsoleOnly(const std::vector<std::string>& lines) { return {Lines(lines), ""}; }
Transcript LogOnly(const std::vector<std::string>& lines) { return {"", Lines(lines)}; }

namespace {

// The texts below read as the console and the log show them: each line of a
// raw string ends with CR LF in the transcript, '■' is the byte 0xFE, and
// {NAME} is replaced by the value named NAME. A template that ends without a
// line end leaves its last line open.
using Values = std::vector<std::pair<std::string, std::string>>;

// Walks the template once and copies values in without scanning them again, so a path with a brace
// in it stays as given. For example, "\nA {N}\n" with N = 7 loses its first line end and gives "A
// 7" and CR LF.
std::string Filled(std::string_view text, const Values& values = {}) {
    // A raw string begins after its opening line end.
    if (text.starts_with('\n')) text.remove_prefix(1);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("\n")) {
            // The CR is added here, so a template must hold bare line ends; one written as CR LF
            // would come out with two CRs.
            out += "\r\n";
            ++i;
        } else if (text.substr(i).starts_with("\u25A0")) {
            out += '\xFE';
            i += std::string_view("\u25A0").size();
        } else if (text[i] == '{') {
            const std::size_t close = text.find('}', i);
            const std::string_view name = text.substr(i + 1, close - i - 1);
            bool found = false;
            for (const auto& [key, value] : values) {
                if (key == name) {
                    out += value;
                    found = true;
                }
            }
            // An unclosed brace gives npos, and npos + 1 would wrap to 0 and start the loop over.
            // The throw prevents that and also keeps a misspelt name out of the expected text.
            if (close == std::string_view::npos || !found)
                throw std::runtime_error("no value for a {NAME} in: " + std::string(text));
            i = close + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

Transcript Both(std::string_view text, const Values& values = {}) {
    const std::string filled = Filled(text, values);
    return {filled, filled};
}

}  // namespace

std::string ConsoleBanner() {
    return Filled(R"(
KALDEREX -- Starfleet Academy source file extractor
Version {VERSION} -- (c) 2026 the KALDEREX developers
early alpha - use at your own risk

)",
                  {{"VERSION", KALDEREX_VERSION}});
}

std::string LogHeading() {
    return Filled(R"(
Log file for KALDEREX
Version {VERSION} -- (c) 2026 the KALDEREX developers

)",
                  {{"VERSION", KALDEREX_VERSION}});
}

Transcript Heading() { return {ConsoleBanner(), LogHeading()}; }

Transcript CommandLineAccepted() {
    return Both(R"(
■ Checking command line... OK
  brute-force extraction mode set
)");
}

// The blank after "header..." is part of the expected bytes and must survive an editor that trims
// line ends.
std::string RunStart() {
    return CommandLineAccepted().Console + Filled(R"(
■ Opening ../TEST.ARC... successful
■ Reading file header... 
)");
}

Transcript RunOpening(const std::string& parameter) {
    return Heading() + CommandLineAccepted() +
           Both(R"(
■ Opening {PARAMETER}... successful
■ Reading file header... 
)",
                {{"PARAMETER", parameter}});
}

Transcript HeaderValues(std::int32_t directoryCount, Infos headerInfo) {
    const Values values = {{"COUNT", Number(directoryCount)},
                           {"INFO1", Number(headerInfo[0])},
                           {"INFO2", Number(headerInfo[1])},
                           {"INFO3", Number(headerInfo[2])}};
    // Both templates share one value list; Filled ignores values a template does not name, so the
    // console simply leaves the three infos out.
    return {Filled(R"(
  Number of directory entries: {COUNT}
)",
                   values),
            Filled(R"(
  Number of directory entries: {COUNT}
  HeaderInfo1: {INFO1}
  HeaderInfo2: {INFO2}
  HeaderInfo3: {INFO3}
)",
                   values)};
}

Transcript DirectoryPhase(const std::vector<std::string>& names) {
    // Of the two line ends that open this raw string, Filled drops the first; the second is the
    // empty line in the transcript.
    Transcript phase = Both(R"(

■ Building directory structure...
)");
    for (const auto& name : names) phase += Both("Creating directory {NAME}\n", {{"NAME", name}});
    return phase;
}

Transcript ExtractionHeading() {
    return Both(R"(

■ Extracting files...
)");
}

Transcript DirectoryBlock(std::int32_t fileCount, Infos blockInfo) {
    return {"", Filled(R"(

Starting next directory...
  # of files in this directory: {COUNT}
  block info 1                : {INFO1}
  block info 2                : {INFO2}
  block info 3                : {INFO3}
)",
                       {{"COUNT", Number(fileCount)},
                        {"INFO1", Number(blockInfo[0])},
                        {"INFO2", Number(blockInfo[1])},
                        {"INFO3", Number(blockInfo[2])}})};
}

Transcript RunEnd(const std::string& status) {
    return Both(R"(

■ Clearing up and closing files... {STATUS}
)",
                {{"STATUS", status}});
}

// The count comes from the list itself, so two names give a count of 2 and two "Creating
// directory" lines.
Transcript BeforeThePass(const std::vector<std::string>& directories, Infos headerInfo) {
    return RunOpening() + HeaderValues(static_cast<std::int32_t>(directories.size()), headerInfo) +
           DirectoryPhase(directories) + ExtractionHeading();
}

Transcript CompleteRun(const std::vector<std::string>& directories, const Transcript& pass,
                       Infos headerInfo) {
    return BeforeThePass(directories, headerInfo) + pass + RunEnd();
}

Transcript EntryOpened(const std::string& path) {
    return Both("Extracting {PATH}... ", {{"PATH", path}});
}

Transcript StoredEntry(const std::string& path, std::int32_t fileOffset, std::int32_t fileSize,
                       std::int32_t unused) {
    const Values values = {{"PATH", path},
                           {"OFFSET", Number(fileOffset)},
                           {"SIZE", Number(fileSize)},
                           {"UNUSED", Number(unused)}};
    return {Filled(R"(
Extracting {PATH}... finished
)",
                   values),
            Filled(R"(
Extracting {PATH}... finished
  File ID    : 32
  File Offset: {OFFSET}
  File size  : {SIZE}
  Unused     : {UNUSED}
)",
                   values)};
}

// The percentage is text put in as given, not worked out from the two sizes, so the caller must
// format it as the tool does. The console template stops in mid-line, while the log's ends its
// last line.
Transcript CompressedEntryOpened(const std::string& path, const std::string& percentage,
                                 std::int32_t fileOffset, std::int32_t fileSize,
                                 std::int32_t compressedSize) {
    const Values values = {{"PATH", path},
                           {"PERCENT", percentage},
                           {"OFFSET", Number(fileOffset)},
                           {"SIZE", Number(fileSize)},
                           {"COMPRESSED", Number(compressedSize)}};
    return {Filled(R"(
Extracting {PATH}... --> compressed file ({PERCENT}%)
  Decompressing... )",
                   values),
            Filled(R"(
Extracting {PATH}... --> compressed file ({PERCENT}%)
  File ID          : 64
  File Offset      : {OFFSET}
  uncompressed size: {SIZE}
  compressed size  : {COMPRESSED}
)",
                   values)};
}

Transcript CompressedEntry(const std::string& path, const std::string& percentage,
                           std::int32_t fileOffset, std::int32_t fileSize,
                           std::int32_t compressedSize, std::int64_t bytesWritten,
                           std::int32_t bytesRead) {
    // "finished" closes the line left open on the console, while the log, whose last line is
    // already ended, goes on with two more fields.
    return CompressedEntryOpened(path, percentage, fileOffset, fileSize, compressedSize) +
           Transcript{Filled("finished\n"),
                      Filled(R"(
  Bytes written    : {WRITTEN}
  Bytes read       : {READ}
)",
                             {{"WRITTEN", Number(bytesWritten)}, {"READ", Number(bytesRead)}})};
}

Transcript UnknownEntry(const std::string& path, std::int32_t fileId) {
    const Values values = {{"PATH", path}, {"ID", Number(fileId)}};
    return {Filled(R"(
Extracting {PATH}...  --> unknown file entry format!
)",
                   values),
            Filled(R"(
Extracting {PATH}...  --> unknown file entry format!
  File ID was {ID}
)",
                   values)};
}

Transcript Literal(std::string_view console, std::string_view log) {
    // VERSION is the one name known here; another name in braces makes Filled throw.
    const Values version = {{"VERSION", KALDEREX_VERSION}};
    return {Filled(console, version), Filled(log, version)};
}

// The text does not pass through Filled, so the files must already hold CR LF and the byte 0xFE.
Transcript Golden(const std::string& name) {
    auto read = [&](const std::string& suffix) {
        const std::string path = KALDEREX_SOURCE_DIR "/tests/golden/" + name + suffix;
        std::string text = ReadFile(path);
        const std::string mark = "Version @VERSION@ -- ";
        const std::size_t at = text.find(mark);
        // The second search starts one past the first hit, so a file with no mark, or with two,
        // throws instead of being compared half filled in.
        if (at == std::string::npos || text.find(mark, at + 1) != std::string::npos)
            throw std::runtime_error(path + " must hold \"" + mark + "\" once");
        return text.replace(at, mark.size(), "Version " KALDEREX_VERSION " -- ");
    };
    return {read(".console"), read(".log")};
}

std::string RuntimeError(int code, const std::string& location) {
    // Sixteen bytes hold the longest int, 11 characters with its sign, and the closing zero. Short
    // codes are padded to three digits: 5 reads 005, and 203 stays 203.
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    return "Runtime error " + std::string(number) + " at " + location + ".\r\n";
}

}  // namespace kalderex::test
