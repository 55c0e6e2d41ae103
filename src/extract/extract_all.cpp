#include "extract/extract_all.h"

#include "extract/open_output.h"
#include "format/decode.h"
#include "report/abort.h"

namespace kalderex {
namespace {

// The directory the entries of one block go into, kept open from one entry
// to the next and released however the pass ends.
struct KeptDirectory {
    host::OutputDirectory Directory;
    KeptDirectory() = default;
    KeptDirectory(const KeptDirectory&) = delete;
    KeptDirectory& operator=(const KeptDirectory&) = delete;
    ~KeptDirectory() { host::CloseOutputDirectory(Directory); }
};

void ExtractStored(Channels& channels, Archive& archive, OutputFile& output, const FileEntry& entry,
                   const Name& path, const RunFiles& runFiles, host::OutputDirectory& last) {
    OpenOutput(channels, output, path, runFiles, last);
    MoveArchive(archive.Reader, DataPosition(entry));
    EndRunOn(channels, CopyBlocks(archive.Reader, output, entry.FileSize, SignalCheck()));
    CloseOutput(output);
    ReportLine(channels, {"finished"});
    LogLine(channels, {"  File ID    : ", entry.FileId});
    LogLine(channels, {"  File Offset: ", entry.FileOffset});
    LogLine(channels, {"  File size  : ", entry.FileSize});
    LogLine(channels, {"  Unused     : ", entry.CompressedSize});
}

void ExtractCompressed(Channels& channels, Archive& archive, OutputFile& output,
                       const FileEntry& entry, const Name& path, const RunFiles& runFiles,
                       host::OutputDirectory& last) {
    OpenOutput(channels, output, path, runFiles, last);
    std::string percentage = CompressionPercentage(entry.CompressedSize, entry.FileSize);
    ConsoleLine(channels, {"--> compressed file (", percentage, "%)"});
    ConsoleText(channels, {"  Decompressing... "});
    LogLine(channels, {"--> compressed file (", percentage, "%)"});
    LogLine(channels, {"  File ID          : ", entry.FileId});
    LogLine(channels, {"  File Offset      : ", entry.FileOffset});
    LogLine(channels, {"  uncompressed size: ", entry.FileSize});
    LogLine(channels, {"  compressed size  : ", entry.CompressedSize});
    MoveArchive(archive.Reader, DataPosition(entry));
    std::int64_t bytesRead = 0;
    EndRunOn(channels, DecodeCompressed(archive.Reader, output, entry.CompressedSize, bytesRead,
                                        SignalCheck()));
    LogLine(channels, {"  Bytes written    : ", OutputSize(output)});
    LogLine(channels, {"  Bytes read       : ", bytesRead});
    CloseOutput(output);
    ConsoleLine(channels, {"finished"});
}

void ExtractEntry(Channels& channels, Archive& archive, OutputFile& output, const Name& directory,
                  const RunFiles& runFiles, host::OutputDirectory& last) {
    FileEntry entry;
    EndRunOn(channels, ReadFileEntry(archive.Reader, entry));
    const Name path = OutputPath(directory, entry.EntryName);
    ReportText(channels, {"Extracting ", OutsideText(path.View()), "... "});
    const std::uint64_t resume = ArchivePosition(archive.Reader);
    if (entry.FileId == EntryStored) {
        ExtractStored(channels, archive, output, entry, path, runFiles, last);
    } else if (entry.FileId == EntryCompressed) {
        ExtractCompressed(channels, archive, output, entry, path, runFiles, last);
    } else {
        ReportLine(channels, {" --> unknown file entry format!"});
        LogLine(channels, {"  File ID was ", entry.FileId});
    }
    MoveArchive(archive.Reader, resume);
}

RunFiles IdentifyRunFiles(Channels& channels, const Archive& archive) {
    RunFiles runFiles;
    host::FileIdentity identity;
    if (int code = host::Identify(archive.File, identity)) AbortRun(channels, code, "ExtractAll");
    AddRunFile(runFiles, identity);
    if (int code = host::Identify(channels.Log.File, identity))
        AbortRun(channels, code, "ExtractAll");
    AddRunFile(runFiles, identity);
    // Standard output redirected into a file ("kalderex A.ARC > README.TXT"):
    // an entry of that name would mix the transcript into its data.
    if (host::IdentifyRegularFile(channels.Console.File, identity)) AddRunFile(runFiles, identity);
    return runFiles;
}

}  // namespace

std::string CompressionPercentage(std::int32_t compressedSize, std::int32_t fileSize) {
    if (fileSize == 0) return "  n/a";
    return FormatReal({static_cast<std::int64_t>(compressedSize) * 100, fileSize, 5, 2});
}

void ExtractAll(Channels& channels, Archive& archive, const ArchiveHeader& header,
                DirectoryList& list, OutputFile& output) {
    Rewind(list);
    const RunFiles runFiles = IdentifyRunFiles(channels, archive);
    // The entries of one directory block share their directory: it is
    // reached once and each of them is made in it.
    KeptDirectory kept;
    const std::int32_t directoryCount = header.DirectoryCount;
    for (std::int32_t k = 1; k <= directoryCount; ++k) {
        BlockHeader block;
        EndRunOn(channels, ReadBlockHeader(archive.Reader, block));
        LogLine(channels, {});
        LogLine(channels, {"Starting next directory..."});
        LogLine(channels, {"  # of files in this directory: ", block.FileCount});
        LogLine(channels, {"  block info 1                : ", block.BlockInfo1});
        LogLine(channels, {"  block info 2                : ", block.BlockInfo2});
        LogLine(channels, {"  block info 3                : ", block.BlockInfo3});
        Name directory;
        CurrentName(list, directory);
        Advance(list);
        for (std::int32_t j = 1; j <= block.FileCount; ++j)
            ExtractEntry(channels, archive, output, directory, runFiles, kept.Directory);
    }
}

}  // namespace kalderex
