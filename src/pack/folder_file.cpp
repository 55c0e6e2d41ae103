#include "pack/folder_file.h"

#include "pack/failure.h"
#include "pack/listing.h"

namespace kalderex::pack {

FileContent ReadFolderFile(const host::Folder& folder, const FolderFile& file) {
    FileContent content;
    const std::string shown = ShownHostText(file.Relative);
    host::FileHandle handle = host::NoFile;
    if (int code = host::OpenInFolder(folder, file.Relative, file.ThroughLink, handle)) {
        content.Failure = HostFailure("cannot open", shown, code);
        return content;
    }
    std::int64_t size = 0;
    int code = host::FileSize(handle, size);
    if (code == 0 && size > LargestEntry) {
        content.Failure = "file of 2^31 bytes or more, too large for an entry: " + shown;
    } else if (code == 0) {
        content.Bytes.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        code = host::ReadAt(handle, content.Bytes.data(), content.Bytes.size(), 0, got);
        // A file that shrank or grew while it was read is not packed half.
        char more = 0;
        std::size_t extra = 0;
        if (code == 0 && got == content.Bytes.size())
            code = host::ReadAt(handle, &more, 1, got, extra);
        if (code == 0 && (got != content.Bytes.size() || extra != 0))
            content.Failure = "file changed while it was read: " + shown;
    }
    if (code != 0) content.Failure = HostFailure("cannot read", shown, code);
    (void)host::Close(handle);
    if (!content.Failure.empty()) content.Bytes.clear();
    return content;
}

}  // namespace kalderex::pack
