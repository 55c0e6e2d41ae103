// The chunk streams of files' contents, many files at once: every file is
// cut into the encoder's segments and all segments are encoded together on
// the threads, so small files keep every thread busy as well as large ones.
#pragma once

#include <string>
#include <vector>

namespace kalderex::pack {

// streams[i] is the chunk stream of *contents[i]. The bytes never depend
// on threads.
std::vector<std::string> EncodeContents(const std::vector<const std::string*>& contents,
                                        unsigned threads);

}  // namespace kalderex::pack
