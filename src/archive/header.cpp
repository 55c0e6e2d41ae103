#include "archive/header.h"

namespace kalderex {

void ReadHeader(Channels& channels, Archive& archive, ArchiveHeader& header) {
    header.DirectoryCount = ReadLong(archive);
    header.HeaderInfo1 = ReadLong(archive);
    header.HeaderInfo2 = ReadLong(archive);
    header.HeaderInfo3 = ReadLong(archive);
    ReportLine(channels, {"  Number of directory entries: ", header.DirectoryCount});
    LogLine(channels, {"  HeaderInfo1: ", header.HeaderInfo1});
    LogLine(channels, {"  HeaderInfo2: ", header.HeaderInfo2});
    LogLine(channels, {"  HeaderInfo3: ", header.HeaderInfo3});
}

}  // namespace kalderex
