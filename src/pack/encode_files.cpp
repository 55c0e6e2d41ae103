/*
 * Gathers the segments of all contents in one flat list, encodes them in a single call and joins
 * the results back into one stream per content. The segments only view the callers' strings, which
 * must stay unchanged until the encoding is done.
 */
#include "pack/encode_files.h"

#include <algorithm>
#include <span>

#include "format/encode.h"

namespace kalderex::pack {

std::vector<std::string> EncodeContents(const std::vector<const std::string*>& contents,
                                        unsigned threads) {
    std::vector<std::span<const unsigned char>> segments;
    std::vector<std::size_t> firstSegment;
    for (const std::string* content : contents) {
        firstSegment.push_back(segments.size());
        const std::span<const unsigned char> bytes(
            reinterpret_cast<const unsigned char*>(content->data()), content->size());
        // An empty content adds no segment, so its stream stays empty.
        for (std::size_t at = 0; at < bytes.size(); at += format::EncodeSegmentSize)
            segments.push_back(
                bytes.subspan(at, std::min(format::EncodeSegmentSize, bytes.size() - at)));
    }
    // This closing mark gives the last content an end as well: contents of 2, 0 and 1 segments
    // give 0, 2, 2, 3.
    firstSegment.push_back(segments.size());
    std::vector<std::vector<unsigned char>> parts(segments.size());
    format::EncodeSegments(segments, parts, threads);
    // A file's segments' streams, joined in order, are the file's stream.
    std::vector<std::string> streams(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        for (std::size_t s = firstSegment[i]; s < firstSegment[i + 1]; ++s) {
            streams[i].append(reinterpret_cast<const char*>(parts[s].data()), parts[s].size());
            // Swapping with an empty vector frees the part at once, where clear() would normally
            // keep its memory.
            std::vector<unsigned char>().swap(parts[s]);
        }
    }
    return streams;
}

}  // namespace kalderex::pack
