#include "extract/extract_all.h"

#include "extract/ahead.h"
#include "extract/open_output.h"
#include "format/decode.h"
#include "format/table_walk.h"
#include "report/abort.h"

namespace kalderex {
namespace {

// What the pass holds while it runs: the run's objects, the walk over the
// tables and what every entry's handling shares.
struct Pass {
    Channels& Report;
    Archive& Source;
    OutputFile& Output;
    RunFiles Files;
    // The entries of one directory block share their directory: it is
    // reached once, from the deepest directory an earlier block reached
    // that its path shares, and each of them is made in it.
    host::KeptDirectories Kept;
    // Workers fill the files of the entries ahead where the run can use
    // them; each is committed below where the serial pass creates it. It
    // ends before the directories it reached are released.
    Ahead WorkAhead;
    TableWalk Walk;
};

// The stored or compressed entry in hand: its output path, and whether its
// file was filled ahead and committed (Done then tells what the workers did).
struct EntryInHand {
    Name Path;
    bool Committed = false;
    CommittedEntry Done;
};

// Closes the file of an entry committed ahead, where the serial pass
// closes the file it filled.
void CloseCommitted(Channels& channels, const CommittedEntry& committed) {
    if (int code = host::Close(committed.File)) AbortRun(channels, code, "CloseOutput");
}

// The abort path of a compressed entry committed ahead, up to where the
// serial pass would start decoding: its file was still empty there.
void EmptyCommitted(void* context) {
    (void)host::TruncateToEmpty(static_cast<CommittedEntry*>(context)->File);
}

void ExtractStored(Pass& pass, const EntryInHand& hand) {
    Channels& channels = pass.Report;
    const FileEntry& entry = pass.Walk.Entry;
    if (hand.Committed) {
        CloseCommitted(channels, hand.Done);
    } else {
        OpenOutput(channels, pass.Output, hand.Path, pass.Files, pass.Kept.Directories,
                   FilesAheadOf(pass.WorkAhead));
        MoveArchive(pass.Source.Reader, DataPosition(entry));
        EndRunOn(channels,
                 CopyBlocks(pass.Source.Reader, pass.Output, entry.FileSize, SignalCheck()));
        CloseOutput(pass.Output);
    }
    ReportLine(channels, {"finished"});
    LogLine(channels, {"  File ID    : ", entry.FileId});
    LogLine(channels, {"  File Offset: ", entry.FileOffset});
    LogLine(channels, {"  File size  : ", entry.FileSize});
    LogLine(channels, {"  Unused     : ", entry.CompressedSize});
}

void ExtractCompressed(Pass& pass, EntryInHand& hand) {
    Channels& channels = pass.Report;
    const FileEntry& entry = pass.Walk.Entry;
    if (hand.Committed) {
        channels.Cleanup = {EmptyCommitted, &hand.Done, nullptr};
    } else {
        OpenOutput(channels, pass.Output, hand.Path, pass.Files, pass.Kept.Directories,
                   FilesAheadOf(pass.WorkAhead));
    }
    std::string percentage = CompressionPercentage(entry.CompressedSize, entry.FileSize);
    ConsoleLine(channels, {"--> compressed file (", percentage, "%)"});
    ConsoleText(channels, {"  Decompressing... "});
    LogLine(channels, {"--> compressed file (", percentage, "%)"});
    LogLine(channels, {"  File ID          : ", entry.FileId});
    LogLine(channels, {"  File Offset      : ", entry.FileOffset});
    LogLine(channels, {"  uncompressed size: ", entry.FileSize});
    LogLine(channels, {"  compressed size  : ", entry.CompressedSize});
    std::int64_t bytesRead = hand.Done.BytesRead;
    std::int64_t bytesWritten = hand.Done.Size;
    if (hand.Committed) {
        channels.Cleanup = {};
    } else {
        MoveArchive(pass.Source.Reader, DataPosition(entry));
        EndRunOn(channels, DecodeCompressed(pass.Source.Reader, pass.Output, entry.CompressedSize,
                                            bytesRead, SignalCheck()));
        bytesWritten = OutputSize(pass.Output);
    }
    LogLine(channels, {"  Bytes written    : ", bytesWritten});
    LogLine(channels, {"  Bytes read       : ", bytesRead});
    if (hand.Committed) {
        CloseCommitted(channels, hand.Done);
    } else {
        CloseOutput(pass.Output);
    }
    ConsoleLine(channels, {"finished"});
}

// The entry the walk has just read. The walk goes on from the byte behind
// its fields, wherever its data took the archive.
void ExtractEntry(Pass& pass) {
    Channels& channels = pass.Report;
    const TableWalk& walk = pass.Walk;
    const FileEntry& entry = walk.Entry;
    EntryInHand hand{OutputPath(walk.Directory, entry.EntryName), false, {}};
    ReportText(channels, {"Extracting ", OutsideText(hand.Path.View()), "... "});
    if (entry.FileId == EntryStored || entry.FileId == EntryCompressed) {
        hand.Committed = CommitAhead(pass.WorkAhead, walk.EntryNumber, entry, hand.Path,
                                     pass.Kept.Directories, hand.Done);
        if (entry.FileId == EntryStored) {
            ExtractStored(pass, hand);
        } else {
            ExtractCompressed(pass, hand);
        }
    } else {
        ReportLine(channels, {" --> unknown file entry format!"});
        LogLine(channels, {"  File ID was ", entry.FileId});
    }
}

void LogBlock(Channels& channels, const BlockHeader& block) {
    LogLine(channels, {});
    LogLine(channels, {"Starting next directory..."});
    LogLine(channels, {"  # of files in this directory: ", block.FileCount});
    LogLine(channels, {"  block info 1                : ", block.BlockInfo1});
    LogLine(channels, {"  block info 2                : ", block.BlockInfo2});
    LogLine(channels, {"  block info 3                : ", block.BlockInfo3});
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

void ExtractAll(Channels& channels, Archive& archive, const ArchiveHeader& header,
                const DirectoryList& list, OutputFile& output) {
    Pass pass{channels, archive, output, IdentifyRunFiles(channels, archive), {}, {}, {}};
    StartAhead(pass.WorkAhead, channels, archive, header, list);
    // The blocks start behind the name table, where the directory phase
    // stopped reading; each takes the next name of the list.
    StartTableWalk(pass.Walk, header, list, ArchivePosition(archive.Reader));
    for (TableStep step;;) {
        EndRunOn(channels, NextTableStep(pass.Walk, archive.Reader, step));
        if (step == TableStep::End) return;
        if (step == TableStep::Block) {
            LogBlock(channels, pass.Walk.Block);
        } else {
            ExtractEntry(pass);
        }
    }
}

}  // namespace kalderex
