#include "extract/extract_all.h"

#include "extract/decode.h"
#include "extract/open_output.h"
#include "report/abort.h"

namespace kalderex {
namespace {

struct FileEntry {
    Name EntryName;
    std::int32_t FileId = 0;
    std::int32_t FileOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t CompressedSize = 0;
};

FileEntry ReadFileEntry(Archive& archive) {
    FileEntry entry;
    entry.EntryName = ReadName(archive);
    entry.FileId = ReadLong(archive);
    entry.FileOffset = ReadLong(archive);
    entry.FileSize = ReadLong(archive);
    entry.CompressedSize = ReadLong(archive);
    return entry;
}

// A negative FileOffset is the unsigned 32-bit position it encodes.
std::uint64_t DataPosition(const FileEntry& entry) {
    return static_cast<std::uint32_t>(entry.FileOffset);
}

void ExtractStored(Archive& archive, OutputFile& output, const FileEntry& entry, const Name& path,
                   const ProtectedFiles& protect) {
    Channels& report = *archive.Report;
    OpenOutput(output, path, protect);
    MoveArchive(archive, DataPosition(entry));
    CopyBlocks(archive, output, entry.FileSize);
    CloseOutput(output);
    ReportLine(report, {"finished"});
    LogLine(report, {"  File ID    : ", entry.FileId});
    LogLine(report, {"  File Offset: ", entry.FileOffset});
    LogLine(report, {"  File size  : ", entry.FileSize});
    LogLine(report, {"  Unused     : ", entry.CompressedSize});
}

void ExtractCompressed(Archive& archive, OutputFile& output, const FileEntry& entry,
                       const Name& path, const ProtectedFiles& protect) {
    Channels& report = *archive.Report;
    OpenOutput(output, path, protect);
    std::string percentage = CompressionPercentage(entry.CompressedSize, entry.FileSize);
    ConsoleLine(report, {"--> compressed file (", percentage, "%)"});
    ConsoleText(report, {"  Decompressing... "});
    LogLine(report, {"--> compressed file (", percentage, "%)"});
    LogLine(report, {"  File ID          : ", entry.FileId});
    LogLine(report, {"  File Offset      : ", entry.FileOffset});
    LogLine(report, {"  uncompressed size: ", entry.FileSize});
    LogLine(report, {"  compressed size  : ", entry.CompressedSize});
    MoveArchive(archive, DataPosition(entry));
    std::int32_t bytesRead = DecodeCompressed(archive, output, entry.CompressedSize);
    LogLine(report, {"  Bytes written    : ", OutputSize(output)});
    LogLine(report, {"  Bytes read       : ", bytesRead});
    CloseOutput(output);
    ConsoleLine(report, {"finished"});
}

void ExtractEntry(Archive& archive, OutputFile& output, const Name& directory,
                  const ProtectedFiles& protect) {
    Channels& report = *archive.Report;
    const FileEntry entry = ReadFileEntry(archive);
    const Name path = OutputPath(directory, entry.EntryName);
    ReportText(report, {"Extracting ", path.View(), "... "});
    const std::uint64_t resume = ArchivePosition(archive);
    if (entry.FileId == EntryStored) {
        ExtractStored(archive, output, entry, path, protect);
    } else if (entry.FileId == EntryCompressed) {
        ExtractCompressed(archive, output, entry, path, protect);
    } else {
        ReportLine(report, {" --> unknown file entry format!"});
        LogLine(report, {"  File ID was ", entry.FileId});
    }
    MoveArchive(archive, resume);
}

ProtectedFiles FilesNotToOverwrite(const Archive& archive) {
    ProtectedFiles protect;
    Channels& report = *archive.Report;
    if (int code = host::Identify(archive.File, protect.Archive))
        AbortRun(report, code, "ExtractAll");
    if (int code = host::Identify(report.Journal.File, protect.Log))
        AbortRun(report, code, "ExtractAll");
    return protect;
}

}  // namespace

std::string CompressionPercentage(std::int32_t compressedSize, std::int32_t fileSize) {
    if (fileSize == 0) return "  n/a";
    return FormatReal({static_cast<std::int64_t>(compressedSize) * 100, fileSize, 5, 2});
}

void ExtractAll(Archive& archive, const ArchiveHeader& header, DirectoryList& list,
                OutputFile& output) {
    Channels& report = *archive.Report;
    Rewind(list);
    const ProtectedFiles protect = FilesNotToOverwrite(archive);
    const std::int32_t directoryCount = header.DirectoryCount;
    for (std::int32_t k = 1; k <= directoryCount; ++k) {
        const std::int32_t fileCount = ReadLong(archive);
        const std::int32_t blockInfo1 = ReadLong(archive);
        const std::int32_t blockInfo2 = ReadLong(archive);
        const std::int32_t blockInfo3 = ReadLong(archive);
        LogLine(report, {});
        LogLine(report, {"Starting next directory..."});
        LogLine(report, {"  # of files in this directory: ", fileCount});
        LogLine(report, {"  block info 1                : ", blockInfo1});
        LogLine(report, {"  block info 2                : ", blockInfo2});
        LogLine(report, {"  block info 3                : ", blockInfo3});
        Name directory;
        CurrentName(list, directory);
        Advance(list);
        for (std::int32_t j = 1; j <= fileCount; ++j)
            ExtractEntry(archive, output, directory, protect);
    }
}

}  // namespace kalderex
