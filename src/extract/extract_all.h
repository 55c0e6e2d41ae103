// The extraction pass: every directory block and file entry, in archive
// order, with its report.
#pragma once

#include "archive/archive.h"
#include "extract/output_file.h"
#include "format/directory_list.h"
#include "format/layout.h"

namespace kalderex {

// Reads the DirectoryCount blocks behind the name table, the k-th block
// taking the k-th name of the list, one record at a time, each handled
// before the next is read. Stored and compressed entries are written below
// the current directory; every other FileId is reported as unknown. After
// each entry the tables are read on from the byte behind its fields.
void ExtractAll(Channels& channels, Archive& archive, const ArchiveHeader& header,
                const DirectoryList& list, OutputFile& output);

}  // namespace kalderex
