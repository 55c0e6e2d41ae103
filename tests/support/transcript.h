// The two transcripts of a run, built from the lines the tool writes: the
// console's and the log's, each as bytes (code page 437, CR LF after every
// line). A piece holds the text of both channels, so a test adds pieces in
// the order the run writes them and compares each channel whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalderex::test {

struct Transcript {
    std::string Console;
    std::string Log;
};
Transcript operator+(Transcript left, const Transcript& right);
Transcript& operator+=(Transcript& left, const Transcript& right);

// Lines joined with CR LF after each, the form of both transcripts.
std::string Lines(const std::vector<std::string>& lines);

// The same lines on both channels, on the console only, in the log only.
Transcript Reported(const std::vector<std::string>& lines);
Transcript ConsoleOnly(const std::vector<std::string>& lines);
Transcript LogOnly(const std::vector<std::string>& lines);

// The banner and log heading every run begins with.
std::string ConsoleBanner();
std::string LogHeading();
// The lines both channels share before the header of a run on ../TEST.ARC.
std::string RunStart();

// The banner on the console, the heading in the log.
Transcript Heading();
// "■ Checking command line... OK" and the mode line that follows it.
Transcript CommandLineAccepted();
// Everything up to the header's values: the heading, the accepted command
// line, "■ Opening PARAMETER... successful" and "■ Reading file header... ".
Transcript RunOpening(const std::string& parameter = "../TEST.ARC");

using Infos = std::array<std::int32_t, 3>;

// The directory count on both channels, the three header values in the log.
Transcript HeaderValues(std::int32_t directoryCount, Infos headerInfo = {0, 0, 0});
// "■ Building directory structure..." after an empty line, then one
// "Creating directory" line for every name read.
Transcript DirectoryPhase(const std::vector<std::string>& names);
// "■ Extracting files..." after an empty line.
Transcript ExtractionHeading();
// The log's lines for the header of a directory block.
Transcript DirectoryBlock(std::int32_t fileCount, Infos blockInfo = {0, 0, 0});
// The empty line and "■ Clearing up and closing files... " with the status.
Transcript RunEnd(const std::string& status = "complete");

// A run on ../TEST.ARC whose archive names the directories: everything up
// to the extraction pass (its heading included); and the run that
// completes, with the pass between.
Transcript BeforeThePass(const std::vector<std::string>& directories, Infos headerInfo = {0, 0, 0});
Transcript CompleteRun(const std::vector<std::string>& directories, const Transcript& pass,
                       Infos headerInfo = {0, 0, 0});

// An entry's lines. EntryOpened is the open line every entry begins with,
// "Extracting PATH... " with no line end.
Transcript EntryOpened(const std::string& path);
Transcript StoredEntry(const std::string& path, std::int32_t fileOffset, std::int32_t fileSize,
                       std::int32_t unused = 0);
// A compressed entry up to its decoding: the percentage on both channels,
// the fields in the log, and "  Decompressing... " open on the console.
Transcript CompressedEntryOpened(const std::string& path, const std::string& percentage,
                                 std::int32_t fileOffset, std::int32_t fileSize,
                                 std::int32_t compressedSize);
Transcript CompressedEntry(const std::string& path, const std::string& percentage,
                           std::int32_t fileOffset, std::int32_t fileSize,
                           std::int32_t compressedSize, std::int64_t bytesWritten,
                           std::int32_t bytesRead);
Transcript UnknownEntry(const std::string& path, std::int32_t fileId);

// A whole transcript written as it reads: each line of a raw string ends
// with CR LF, '■' is the byte 0xFE and {VERSION} the tool's version; a
// raw string's first line end (right after R"( ) is not part of the text.
Transcript Literal(std::string_view console, std::string_view log);

// A golden transcript: tests/golden/NAME.console and NAME.log, raw bytes,
// with the one version line the tool writes on each channel filled in from
// KALDEREX_VERSION where the files hold "@VERSION@".
Transcript Golden(const std::string& name);

// The abort message, on the console only: "Runtime error 005 at OpenOutput."
std::string RuntimeError(int code, const std::string& location);

}  // namespace kalderex::test
