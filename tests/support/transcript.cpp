#include "support/transcript.h"

#include <cstdio>
#include <stdexcept>

#include "kalderex_version.h"
#include "support/files.h"

namespace kalderex::test {

Transcript operator+(Transcript left, const Transcript& right) { return left += right; }

Transcript& operator+=(Transcript& left, const Transcript& right) {
    left.Console += right.Console;
    left.Log += right.Log;
    return left;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

Transcript Reported(const std::vector<std::string>& lines) { return {Lines(lines), Lines(lines)}; }
Transcript ConsoleOnly(const std::vector<std::string>& lines) { return {Lines(lines), ""}; }
Transcript LogOnly(const std::vector<std::string>& lines) { return {"", Lines(lines)}; }

std::string ConsoleBanner() {
    return Lines({"KALDEREX -- Starfleet Academy source file extractor",
                  "Version " KALDEREX_VERSION " -- (c) 2026 the KALDEREX developers",
                  "early alpha - use at your own risk", ""});
}

std::string LogHeading() {
    return Lines({"Log file for KALDEREX",
                  "Version " KALDEREX_VERSION " -- (c) 2026 the KALDEREX developers", ""});
}

Transcript Heading() { return {ConsoleBanner(), LogHeading()}; }

Transcript CommandLineAccepted() {
    return Reported({"\xFE Checking command line... OK", "  brute-force extraction mode set"});
}

std::string RunStart() {
    return CommandLineAccepted().Console +
           Lines({"\xFE Opening ../TEST.ARC... successful", "\xFE Reading file header... "});
}

Transcript RunOpening(const std::string& parameter) {
    return Heading() + CommandLineAccepted() +
           Reported(
               {"\xFE Opening " + parameter + "... successful", "\xFE Reading file header... "});
}

Transcript HeaderValues(std::int32_t directoryCount, Infos headerInfo) {
    return Reported({"  Number of directory entries: " + std::to_string(directoryCount)}) +
           LogOnly({"  HeaderInfo1: " + std::to_string(headerInfo[0]),
                    "  HeaderInfo2: " + std::to_string(headerInfo[1]),
                    "  HeaderInfo3: " + std::to_string(headerInfo[2])});
}

Transcript DirectoryPhase(const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"", "\xFE Building directory structure..."};
    for (const auto& name : names) lines.push_back("Creating directory " + name);
    return Reported(lines);
}

Transcript ExtractionHeading() { return Reported({"", "\xFE Extracting files..."}); }

Transcript DirectoryBlock(std::int32_t fileCount, Infos blockInfo) {
    return LogOnly({"", "Starting next directory...",
                    "  # of files in this directory: " + std::to_string(fileCount),
                    "  block info 1                : " + std::to_string(blockInfo[0]),
                    "  block info 2                : " + std::to_string(blockInfo[1]),
                    "  block info 3                : " + std::to_string(blockInfo[2])});
}

Transcript RunEnd(const std::string& status) {
    return Reported({"", "\xFE Clearing up and closing files... " + status});
}

Transcript BeforeThePass(const std::vector<std::string>& directories, Infos headerInfo) {
    return RunOpening() + HeaderValues(static_cast<std::int32_t>(directories.size()), headerInfo) +
           DirectoryPhase(directories) + ExtractionHeading();
}

Transcript CompleteRun(const std::vector<std::string>& directories, const Transcript& pass,
                       Infos headerInfo) {
    return BeforeThePass(directories, headerInfo) + pass + RunEnd();
}

Transcript EntryOpened(const std::string& path) {
    const std::string line = "Extracting " + path + "... ";
    return {line, line};
}

Transcript StoredEntry(const std::string& path, std::int32_t fileOffset, std::int32_t fileSize,
                       std::int32_t unused) {
    return EntryOpened(path) + Reported({"finished"}) +
           LogOnly({"  File ID    : 32", "  File Offset: " + std::to_string(fileOffset),
                    "  File size  : " + std::to_string(fileSize),
                    "  Unused     : " + std::to_string(unused)});
}

Transcript CompressedEntryOpened(const std::string& path, const std::string& percentage,
                                 std::int32_t fileOffset, std::int32_t fileSize,
                                 std::int32_t compressedSize) {
    return EntryOpened(path) + Reported({"--> compressed file (" + percentage + "%)"}) +
           Transcript{"  Decompressing... ", ""} +
           LogOnly({"  File ID          : 64", "  File Offset      : " + std::to_string(fileOffset),
                    "  uncompressed size: " + std::to_string(fileSize),
                    "  compressed size  : " + std::to_string(compressedSize)});
}

Transcript CompressedEntry(const std::string& path, const std::string& percentage,
                           std::int32_t fileOffset, std::int32_t fileSize,
                           std::int32_t compressedSize, std::int64_t bytesWritten,
                           std::int32_t bytesRead) {
    return CompressedEntryOpened(path, percentage, fileOffset, fileSize, compressedSize) +
           LogOnly({"  Bytes written    : " + std::to_string(bytesWritten),
                    "  Bytes read       : " + std::to_string(bytesRead)}) +
           ConsoleOnly({"finished"});
}

Transcript UnknownEntry(const std::string& path, std::int32_t fileId) {
    return EntryOpened(path) + Reported({" --> unknown file entry format!"}) +
           LogOnly({"  File ID was " + std::to_string(fileId)});
}

Transcript Golden(const std::string& name) {
    auto read = [&](const std::string& suffix) {
        const std::string path = KALDEREX_SOURCE_DIR "/tests/golden/" + name + suffix;
        std::string text = ReadFile(path);
        const std::string mark = "Version @VERSION@ -- ";
        const std::size_t at = text.find(mark);
        if (at == std::string::npos || text.find(mark, at + 1) != std::string::npos)
            throw std::runtime_error(path + " must hold \"" + mark + "\" once");
        return text.replace(at, mark.size(), "Version " KALDEREX_VERSION " -- ");
    };
    return {read(".console"), read(".log")};
}

std::string RuntimeError(int code, const std::string& location) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    return "Runtime error " + std::string(number) + " at " + location + ".\r\n";
}

}  // namespace kalderex::test
