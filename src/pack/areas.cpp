#include "pack/areas.h"

#include <span>

#include "format/encode.h"
#include "pack/folder_file.h"
#include "pack/listing.h"

namespace kalderex::pack {
namespace {

// The window holds this many segments of input a thread: enough that no
// thread waits long for the others at its end, few enough that memory
// stays far below the threads' working sets and the streams.
constexpr std::size_t SegmentsPerThread = 2;
// A window of empty or tiny files ends at this many pieces.
constexpr std::size_t MostPiecesInWindow = 4096;

// A piece of a file in the window: one whole segment (the last shorter).
struct Piece {
    std::size_t Job = 0;
    std::int64_t FileSize = 0;
    bool First = false;
    bool Last = false;
    std::string Bytes;
};

std::string PastLimit(const FolderFile& file) {
    return "the archive would pass 2^31 - 1 bytes at " + ShownHostText(file.Relative);
}

bool Fits(std::uint64_t end) { return end <= static_cast<std::uint64_t>(LargestEntry); }

// The file's bytes, read afresh in pieces, as its stored area at
// area.Offset, over the chunk stream that was not smaller. They must be the
// bytes the stream was made of.
bool RewriteStored(const host::Folder& folder, const FolderFile& file, const Area& area,
                   NewArchive& archive, std::string& failure) {
    FolderFileReader reader;
    if (!reader.Open(folder, file, failure)) return false;
    Digest digest;
    std::string bytes;
    std::uint64_t at = area.Offset;
    do {
        if (!reader.ReadPiece(EncodeSegmentSize, bytes, failure)) return false;
        AddToDigest(digest, bytes);
        if (!archive.Write(bytes, at, failure)) return false;
        at += bytes.size();
    } while (!reader.AtEnd());
    if (!(digest == area.Content)) {
        failure = "file changed while it was read: " + ShownHostText(file.Relative);
        return false;
    }
    return true;
}

}  // namespace

bool WriteAreas(const host::Folder& folder, const std::vector<AreaJob>& jobs, unsigned threads,
                NewArchive& archive, std::uint64_t& end,
                const std::function<bool(std::size_t, const Area&)>& placed, std::string& failure) {
    const std::size_t windowInput =
        SegmentsPerThread * (threads == 0 ? 1 : threads) * EncodeSegmentSize;
    FolderFileReader reader;
    std::size_t reading = 0;  // the job whose file is read next
    bool open = false;
    Area area;                   // of the job being written
    bool storedInstead = false;  // its chunk stream would pass the limit
    std::vector<Piece> window;
    while (reading < jobs.size()) {
        // Fill the window with the next pieces, file after file.
        window.clear();
        std::size_t input = 0;
        while (reading < jobs.size() && input < windowInput && window.size() < MostPiecesInWindow) {
            Piece piece;
            piece.Job = reading;
            piece.First = !open;
            if (!open && !reader.Open(folder, *jobs[reading].File, failure)) return false;
            open = true;
            piece.FileSize = reader.Size();
            if (!reader.ReadPiece(EncodeSegmentSize, piece.Bytes, failure)) return false;
            input += piece.Bytes.size();
            piece.Last = reader.AtEnd();
            if (piece.Last) {
                reader.Close();
                open = false;
                ++reading;
            }
            window.push_back(std::move(piece));
        }
        std::vector<std::span<const unsigned char>> segments;
        for (const Piece& piece : window) {
            if (jobs[piece.Job].Kind != AreaKind::Stored)
                segments.emplace_back(reinterpret_cast<const unsigned char*>(piece.Bytes.data()),
                                      piece.Bytes.size());
        }
        std::vector<std::vector<unsigned char>> streams(segments.size());
        EncodeSegments(segments, streams, threads);

        // Write the pieces in order: a file's segments' streams, joined in
        // order, are the file's stream.
        std::size_t nextStream = 0;
        for (Piece& piece : window) {
            const AreaJob& job = jobs[piece.Job];
            if (piece.First) {
                area = Area{};
                area.FileId = job.Kind == AreaKind::Stored ? EntryStored : EntryCompressed;
                area.Offset = end;
                area.FileSize = static_cast<std::int32_t>(piece.FileSize);
                storedInstead = false;
            }
            AddToDigest(area.Content, piece.Bytes);
            std::string_view bytes = piece.Bytes;
            if (job.Kind != AreaKind::Stored) {
                const std::vector<unsigned char>& stream = streams[nextStream++];
                bytes =
                    std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size());
                if (!storedInstead && !Fits(area.Offset + area.Size + bytes.size())) {
                    // The stream is longer than the file by now: stored, if
                    // the file fits.
                    if (job.Kind == AreaKind::Compressed ||
                        !Fits(area.Offset + static_cast<std::uint64_t>(piece.FileSize))) {
                        failure = PastLimit(*job.File);
                        return false;
                    }
                    storedInstead = true;
                }
                if (storedInstead) bytes = {};
            } else if (!Fits(area.Offset + static_cast<std::uint64_t>(piece.FileSize))) {
                failure = PastLimit(*job.File);
                return false;
            }
            if (!archive.Write(bytes, area.Offset + area.Size, failure)) return false;
            area.Size += bytes.size();
            std::string().swap(piece.Bytes);
            if (!piece.Last) continue;
            const auto fileSize = static_cast<std::uint64_t>(piece.FileSize);
            if (job.Kind == AreaKind::Smaller && (storedInstead || area.Size >= fileSize)) {
                area.FileId = EntryStored;
                area.Size = fileSize;
                if (!RewriteStored(folder, *job.File, area, archive, failure)) return false;
            }
            end = area.Offset + area.Size;
            if (!placed(piece.Job, area)) return false;
        }
    }
    return true;
}

}  // namespace kalderex::pack
