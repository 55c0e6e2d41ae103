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

void ExtractStored(Channels& channels, Archive& archive, OutputFile& output, const FileEntry& entry,
                   const Name& path, const ProtectedFiles& protect, host::OutputDirectory& last) {
    OpenOutput(channels, output, path, protect, last);
    MoveArchive(archive, DataPosition(entry));
    CopyBlocks(archive, output, entry.FileSize);
    CloseOutput(output);
    ReportLine(channels, {"finished"});
    LogLine(channels, {"  File ID    : ", entry.FileId});
    LogLine(channels, {"  File Offset: ", entry.FileOffset});
    LogLine(channels, {"  File size  : ", entry.FileSize});
    LogLine(channels, {"  Unused     : ", entry.CompressedSize});
}

void ExtractCompressed(Channels& channels, Archive& archive, OutputFile& output,
                       const FileEntry& entry, const Name& path, const ProtectedFiles& protect,
                       host::OutputDirectory& last) {
    OpenOutput(channels, output, path, protect, last);
    std::string percentage = CompressionPercentage(entry.CompressedSize, entry.FileSize);
    ConsoleLine(channels, {"--> compressed file (", percentage, "%)"});
    ConsoleText(channels, {"  Decompressing... "});
    LogLine(channels, {"--> compressed file (", percentage, "%)"});
    LogLine(channels, {"  File ID          : ", entry.FileId});
    LogLine(channels, {"  File Offset      : ", entry.FileOffset});
    LogLine(channels, {"  uncompressed size: ", entry.FileSize});
    LogLine(channels, {"  compressed size  : ", entry.CompressedSize});
    MoveArchive(archive, DataPosition(entry));
    const std::int64_t bytesRead = DecodeCompressed(archive, output, entry.CompressedSize);
    LogLine(channels, {"  Bytes written    : ", OutputSize(output)});
    LogLine(channels, {"  Bytes read       : ", bytesRead});
    CloseOutput(output);
    ConsoleLine(channels, {"finished"});
}

void ExtractEntry(Channels& channels, Archive& archive, OutputFile& output, const Name& directory,
                  const ProtectedFiles& protect, host::OutputDirectory& last) {
    const FileEntry entry = ReadFileEntry(archive);
    const Name path = OutputPath(directory, entry.EntryName);
    ReportText(channels, {"Extracting ", OutsideText(path.View()), "... "});
    const std::uint64_t resume = ArchivePosition(archive);
    if (entry.FileId == EntryStored) {
        ExtractStored(channels, archive, output, entry, path, protect, last);
    } else if (entry.FileId == EntryCompressed) {
        ExtractCompressed(channels, archive, output, entry, path, protect, last);
    } else {
        ReportLine(channels, {" --> unknown file entry format!"});
        LogLine(channels, {"  File ID was ", entry.FileId});
    }
    MoveArchive(archive, resume);
}

ProtectedFiles FilesNotToOverwrite(Channels& channels, const Archive& archive) {
    ProtectedFiles protect;
    host::FileIdentity identity;
    if (int code = host::Identify(archive.File, identity)) AbortRun(channels, code, "ExtractAll");
    Protect(protect, identity);
    if (int code = host::Identify(channels.Log.File, identity))
        AbortRun(channels, code, "ExtractAll");
    Protect(protect, identity);
    // Standard output redirected into a file ("kalderex A.ARC > README.TXT"):
    // an entry of that name would mix the transcript into its data.
    if (host::IdentifyRegularFile(channels.Console.File, identity)) Protect(protect, identity);
    return protect;
}

}  // namespace

std::string CompressionPercentage(std::int32_t compressedSize, std::int32_t fileSize) {
    if (fileSize == 0) return "  n/a";
    return FormatReal({static_cast<std::int64_t>(compressedSize) * 100, fileSize, 5, 2});
}

void ExtractAll(Channels& channels, Archive& archive, const ArchiveHeader& header,
                DirectoryList& list, OutputFile& output) {
    Rewind(list);
    const ProtectedFiles protect = FilesNotToOverwrite(channels, archive);
    // The entries of one directory block share their directory: it is
    // reached once and each of them is made in it.
    host::OutputDirectory last;
    const std::int32_t directoryCount = header.DirectoryCount;
    for (std::int32_t k = 1; k <= directoryCount; ++k) {
        const std::int32_t fileCount = ReadLong(archive);
        const std::int32_t blockInfo1 = ReadLong(archive);
        const std::int32_t blockInfo2 = ReadLong(archive);
        const std::int32_t blockInfo3 = ReadLong(archive);
        LogLine(channels, {});
        LogLine(channels, {"Starting next directory..."});
        LogLine(channels, {"  # of files in this directory: ", fileCount});
        LogLine(channels, {"  block info 1                : ", blockInfo1});
        LogLine(channels, {"  block info 2                : ", blockInfo2});
        LogLine(channels, {"  block info 3                : ", blockInfo3});
        Name directory;
        CurrentName(list, directory);
        Advance(list);
        for (std::int32_t j = 1; j <= fileCount; ++j)
            ExtractEntry(channels, archive, output, directory, protect, last);
    }
    host::CloseOutputDirectory(last);
}

}  // namespace kalderex
