/*
 * Walks the archive's directory blocks in order, writing each stored or compressed entry to a file
 * and reporting it on the console and in the log. ExtractAll pairs each block with the next name
 * of the directory list and calls ExtractEntry per entry, which reads the entry header, asks
 * CommitAhead for a file already filled, and passes the answer to ExtractStored or
 * ExtractCompressed. These either close that file or open, fill and close one here, with the same
 * report lines in the same order. All steps share one archive reader, whose position ExtractEntry
 * restores after each entry.
 */
#include "extract/extract_all.h"

#include "extract/ahead.h"
#include "extract/open_output.h"
#include "format/decode.h"
#include "report/abort.h"

namespace kalderex {
namespace {

// Closes the file of an entry committed ahead, where the serial pass
// closes the file it filled.
void CloseCommitted(Channels& channels, const CommittedEntry& committed) {
    if (int code = host::Close(committed.File)) AbortRun(channels, code, "CloseOutput");
}

// The abort path of a compressed entry committed ahead, up to where the
// serial pass would start decoding: its file was still empty there.
void EmptyCommitted(void* context) {
    (void)host::TruncateToEmpty(static_cast<const CommittedEntry*>(context)->File);
}

// done holds a result only when committed is true. The file is closed before any line is reported,
// so a close that ends the run leaves no "finished" behind.
void ExtractStored(Channels& channels, Archive& archive, OutputFile& output, const FileEntry& entry,
                   const Name& path, const RunFiles& runFiles, host::ReachedDirectories& reached,
                   bool committed, const CommittedEntry& done) {
    if (committed) {
        CloseCommitted(channels, done);
    } else {
        OpenOutput(channels, output, path, runFiles, reached);
        MoveArchive(archive.Reader, DataPosition(entry));
        EndRunOn(channels, CopyBlocks(archive.Reader, output, entry.FileSize, SignalCheck()));
        CloseOutput(output);
    }
    ReportLine(channels, {"finished"});
    LogLine(channels, {"  File ID    : ", entry.FileId});
    LogLine(channels, {"  File Offset: ", entry.FileOffset});
    LogLine(channels, {"  File size  : ", entry.FileSize});
    // The copy above is governed by FileSize alone; CompressedSize is only logged for a stored
    // entry.
    LogLine(channels, {"  Unused     : ", entry.CompressedSize});
}

void ExtractCompressed(Channels& channels, Archive& archive, OutputFile& output,
                       const FileEntry& entry, const Name& path, const RunFiles& runFiles,
                       host::ReachedDirectories& reached, bool committed,
                       const CommittedEntry& done) {
    if (committed) {
        // The hook keeps a pointer to done, a local of ExtractEntry, so it has to be cleared
        // before this function returns. EmptyCommitted casts the pointer back to const and only
        // reads the handle, which is why the const_cast is harmless.
        channels.Cleanup = {EmptyCommitted, const_cast<CommittedEntry*>(&done), nullptr};
    } else {
        OpenOutput(channels, output, path, runFiles, reached);
    }
    std::string percentage = CompressionPercentage(entry.CompressedSize, entry.FileSize);
    ConsoleLine(channels, {"--> compressed file (", percentage, "%)"});
    ConsoleText(channels, {"  Decompressing... "});
    LogLine(channels, {"--> compressed file (", percentage, "%)"});
    LogLine(channels, {"  File ID          : ", entry.FileId});
    LogLine(channels, {"  File Offset      : ", entry.FileOffset});
    LogLine(channels, {"  uncompressed size: ", entry.FileSize});
    LogLine(channels, {"  compressed size  : ", entry.CompressedSize});
    // On the serial path done still has its defaults, so both counts start at 0 and are filled in
    // by the decode below.
    std::int64_t bytesRead = done.BytesRead;
    std::int64_t bytesWritten = done.Size;
    if (committed) {
        // The serial pass would be decoding from here on, so a later abort no longer empties the
        // file.
        channels.Cleanup = {};
    } else {
        MoveArchive(archive.Reader, DataPosition(entry));
        EndRunOn(channels, DecodeCompressed(archive.Reader, output, entry.CompressedSize, bytesRead,
                                            SignalCheck()));
        bytesWritten = OutputSize(output);
    }
    // These are counted bytes, unlike the sizes logged above, which come from the entry header.
    LogLine(channels, {"  Bytes written    : ", bytesWritten});
    LogLine(channels, {"  Bytes read       : ", bytesRead});
    if (committed) {
        CloseCommitted(channels, done);
    } else {
        CloseOutput(output);
    }
    ConsoleLine(channels, {"finished"});
}

// Expects the reader at an entry header and leaves it just behind that header, whatever the
// entry's kind.
void ExtractEntry(Channels& channels, Archive& archive, OutputFile& output, const Name& directory,
                  const RunFiles& runFiles, host::ReachedDirectories& reached, Ahead& ahead,
                  std::uint64_t number) {
    FileEntry entry;
    EndRunOn(channels, ReadFileEntry(archive.Reader, entry));
    const Name path = OutputPath(directory, entry.EntryName);
    ReportText(channels, {"Extracting ", OutsideText(path.View()), "... "});
    // Taken after the header is read and before the serial path moves the reader to the entry's
    // data.
    const std::uint64_t resume = ArchivePosition(archive.Reader);
    CommittedEntry done;
    if (entry.FileId == EntryStored) {
        const bool committed = CommitAhead(ahead, number, entry, path, reached, done);
        ExtractStored(channels, archive, output, entry, path, runFiles, reached, committed, done);
    } else if (entry.FileId == EntryCompressed) {
        const bool committed = CommitAhead(ahead, number, entry, path, reached, done);
        ExtractCompressed(channels, archive, output, entry, path, runFiles, reached, committed,
                          done);
    } else {
        // An unknown kind creates no file and does not end the run. It still uses up its number:
        // for stored, unknown, compressed, CommitAhead is asked for 0 and 2.
        ReportLine(channels, {" --> unknown file entry format!"});
        LogLine(channels, {"  File ID was ", entry.FileId});
    }
    MoveArchive(archive.Reader, resume);
}

// Collects the identities of the files the run itself has open, for OpenOutput to check against.
// Failing to identify the archive or the log ends the run; the console counts only when it is a
// regular file.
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
    // Avoids a division by zero for an empty file.
    if (fileSize == 0) return "  n/a";
    // Widened before multiplying: 30,000,000 * 100 would overflow 32 bits. For 500 of 2000 bytes
    // the quotient is 50000 / 2000, so 25 percent.
    return FormatReal({static_cast<std::int64_t>(compressedSize) * 100, fileSize, 5, 2});
}

void ExtractAll(Channels& channels, Archive& archive, const ArchiveHeader& header,
                DirectoryList& list, OutputFile& output) {
    Rewind(list);
    const RunFiles runFiles = IdentifyRunFiles(channels, archive);
    // The entries of one directory block share their directory: it is
    // reached once, from the deepest directory an earlier block reached
    // that its path shares, and each of them is made in it.
    host::KeptDirectories kept;
    // Workers fill the files of the entries ahead where the run can use
    // them; each is committed below where the serial pass creates it.
    Ahead ahead;
    // Has to come before the first ReadBlockHeader, because the workers' reader starts from the
    // archive's current position.
    StartAhead(ahead, channels, archive, header, list);
    // Runs on across blocks without a reset, to match the numbering CommitAhead expects.
    std::uint64_t number = 0;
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
        // One name is taken per block, even when the block has no files, so that names and blocks
        // stay in step.
        Name directory;
        CurrentName(list, directory);
        Advance(list);
        for (std::int32_t j = 1; j <= block.FileCount; ++j)
            ExtractEntry(channels, archive, output, directory, runFiles, kept.Directories, ahead,
                         number++);
    }
}

}  // namespace kalderex
