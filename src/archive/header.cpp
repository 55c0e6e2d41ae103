#include "archive/header.h"

namespace kalderex {

void ReadHeader(Archive& archive, ArchiveHeader& header) {
    header.DirectoryCount = ReadLong(archive);
    header.HeaderInfo1 = ReadLong(archive);
    header.HeaderInfo2 = ReadLong(archive);
    header.HeaderInfo3 = ReadLong(archive);
    Channels& report = *archive.Report;
    ReportLine(report, {"  Number of directory entries: ", header.DirectoryCount});
    LogLine(report, {"  HeaderInfo1: ", header.HeaderInfo1});
    LogLine(report, {"  HeaderInfo2: ", header.HeaderInfo2});
    LogLine(report, {"  HeaderInfo3: ", header.HeaderInfo3});
}

}  // namespace kalderex
