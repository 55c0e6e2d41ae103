#include "pack/areas.h"

#include "pack/encode_files.h"
#include "pack/folder_file.h"

namespace kalderex::pack {
namespace {

constexpr std::size_t BatchInputPerThread = std::size_t{1} << 20;
constexpr std::size_t MostFilesInBatch = 4096;

}  // namespace

bool MakeAreas(const host::Folder& folder, const std::vector<AreaJob>& jobs, unsigned threads,
               const std::function<bool(std::size_t, Area&)>& take, std::string& failure) {
    const std::size_t batchInput = BatchInputPerThread * (threads == 0 ? 1 : threads);
    std::size_t begin = 0;
    while (begin < jobs.size()) {
        std::vector<std::string> contents;
        std::size_t input = 0;
        std::size_t end = begin;
        while (end < jobs.size() && input < batchInput && end - begin < MostFilesInBatch) {
            FileContent content = ReadFolderFile(folder, *jobs[end].File);
            if (!content.Failure.empty()) {
                failure = content.Failure;
                return false;
            }
            input += content.Bytes.size();
            contents.push_back(std::move(content.Bytes));
            ++end;
        }
        std::vector<const std::string*> toEncode;
        for (std::size_t i = begin; i < end; ++i) {
            if (jobs[i].Kind != AreaKind::Stored) toEncode.push_back(&contents[i - begin]);
        }
        std::vector<std::string> streams = EncodeContents(toEncode, threads);
        std::size_t nextStream = 0;
        for (std::size_t i = begin; i < end; ++i) {
            std::string& content = contents[i - begin];
            Area area;
            area.FileSize = static_cast<std::int32_t>(content.size());
            area.Content = DigestOf(content);
            const bool encoded = jobs[i].Kind != AreaKind::Stored;
            std::string stream = encoded ? std::move(streams[nextStream++]) : std::string();
            if (jobs[i].Kind == AreaKind::Compressed ||
                (jobs[i].Kind == AreaKind::Smaller && stream.size() < content.size())) {
                area.FileId = EntryCompressed;
                area.Bytes = std::move(stream);
            } else {
                area.FileId = EntryStored;
                area.Bytes = std::move(content);
            }
            if (!take(i, area)) return false;
        }
        begin = end;
    }
    return true;
}

}  // namespace kalderex::pack
