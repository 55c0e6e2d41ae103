#include "pack/folder_file.h"

#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {

bool FolderFileReader::Open(const host::Folder& folder, const FolderFile& file,
                            std::string& failure) {
    Close();
    shown_ = ShownHostText(file.Relative);
    // A link that leads back into the folder from outside it: the file it
    // leads to, by its own path below the folder.
    const std::string& opened = file.Source.empty() ? file.Relative : file.Source;
    if (int code = host::OpenInFolder(folder, opened, file.ThroughLink, handle_)) {
        handle_ = host::NoFile;
        failure = HostFailure("cannot open", shown_, code);
        return false;
    }
    if (int code = host::FileSize(handle_, size_)) {
        failure = ReadFailure(code);
        return false;
    }
    if (size_ > LargestEntry) {
        failure = "file of 2^31 bytes or more, too large for an entry: " + shown_;
        return false;
    }
    return true;
}

void FolderFileReader::Close() {
    if (handle_ != host::NoFile) (void)host::Close(handle_);
    handle_ = host::NoFile;
    size_ = 0;
    read_ = 0;
}

bool FolderFileReader::ReadPiece(std::size_t count, std::string& bytes, std::string& failure) {
    const std::uint64_t left = static_cast<std::uint64_t>(size_) - read_;
    bytes.resize(static_cast<std::size_t>(left < count ? left : count));
    std::size_t got = 0;
    int code = host::ReadAt(handle_, bytes.data(), bytes.size(), read_, got);
    char more = 0;
    std::size_t extra = 0;
    if (code == 0 && got == bytes.size() && got == left)
        code = host::ReadAt(handle_, &more, 1, read_ + got, extra);
    if (code != 0) {
        failure = ReadFailure(code);
        return false;
    }
    if (got != bytes.size() || extra != 0) {
        failure = "file changed while it was read: " + shown_;
        return false;
    }
    read_ += got;
    return true;
}

int FolderFileReader::ReadAt(void* buffer, std::size_t count, std::uint64_t at,
                             std::size_t& got) const {
    return host::ReadAt(handle_, buffer, count, at, got);
}

std::string FolderFileReader::ReadFailure(int code) const {
    return HostFailure("cannot read", shown_, code);
}

}  // namespace kalderex::pack
