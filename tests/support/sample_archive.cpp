/*
 * Builds one small archive in memory from files on disk: each source is read, packed or left as it
 * is, placed in its directory and handed to the archive builder.
 */
#include "support/sample_archive.h"

#include "support/archive_builder.h"
#include "support/chunk_coder.h"
#include "support/files.h"

namespace kalderex::test {

std::string BuildSampleArchive(const std::string& sourceDirectory) {
    auto source = [&](const std::string& path) { return ReadFile(sourceDirectory + "/" + path); };
    auto compressed = [&](const std::string& name, const std::string& path) {
        std::string content = source(path);
        // The size passed is the one before packing; PackStream works on the same text, read once.
        return Compressed(name, PackStream(content), static_cast<std::int32_t>(content.size()));
    };
    ArchiveLayout layout;
    layout.HeaderInfo[0] = 1;
    layout.Directories = {
        {".", {compressed("README.TXT", "README.TXT"), Unknown("PATCH.BIN", 96)}},
        {"DATA", {compressed("SHIPS.TXT", "DATA/SHIPS.TXT")}},
        {"DATA\\TEXT", {Stored("MISSION.TXT", source("DATA/TEXT/MISSION.TXT"))}},
        {"SOUND", {Stored("BEEP.VOC", source("SOUND/BEEP.VOC"))}},
    };
    return BuildArchive(layout);
}

}  // namespace kalderex::test
