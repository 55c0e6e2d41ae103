/*
 * Turns the reader's status into the end of the run before the first line is reported, so the
 * values printed come from a complete read.
 */
#include "archive/header.h"

#include "report/abort.h"

namespace kalderex {

void ReadHeader(Channels& channels, Archive& archive, ArchiveHeader& header) {
    EndRunOn(channels, ReadArchiveHeader(archive.Reader, header));
    ReportLine(channels, {"  Number of directory entries: ", header.DirectoryCount});
    LogLine(channels, {"  HeaderInfo1: ", header.HeaderInfo1});
    LogLine(channels, {"  HeaderInfo2: ", header.HeaderInfo2});
    LogLine(channels, {"  HeaderInfo3: ", header.HeaderInfo3});
}

}  // namespace kalderex
