// Writes a KALDEREX archive of a directory tree, for bench/whole-run:
//
//   kalderex_bench_workload TREE ARCHIVE stored|compressed
//
// Every directory of TREE becomes a name of the directory-name table ("."
// for TREE itself, deeper levels joined with backslashes) and every regular
// file an entry of its block, stored or packed with the test encoder. Names
// are taken as they are, so the tree should hold ASCII names only for the
// extracted tree to match it byte for byte.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/chunk_coder.h"

namespace fs = std::filesystem;
using namespace kalderex::test;

namespace {

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DosName(const fs::path& relative) {
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name.empty() ? "." : name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[3]) != "stored" && std::string(argv[3]) != "compressed")) {
        std::fprintf(stderr, "usage: %s TREE ARCHIVE stored|compressed\n", argv[0]);
        return 64;
    }
    const fs::path tree = argv[1];
    const bool compress = std::string(argv[3]) == "compressed";

    std::vector<fs::path> directories{fs::path()};
    for (const auto& item : fs::recursive_directory_iterator(tree)) {
        if (item.is_directory()) directories.push_back(fs::relative(item.path(), tree));
    }
    std::sort(directories.begin(), directories.end());

    ArchiveLayout layout;
    std::size_t total = 0;
    for (const fs::path& relative : directories) {
        DirectoryLayout directory;
        directory.Name = DosName(relative);
        std::vector<fs::path> files;
        for (const auto& item : fs::directory_iterator(tree / relative)) {
            if (item.is_regular_file()) files.push_back(item.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string content = ReadWhole(file);
            std::string name = file.filename().string();
            if (compress) {
                auto size = static_cast<std::int32_t>(content.size());
                directory.Entries.push_back(Compressed(name, PackStream(content), size));
            } else {
                directory.Entries.push_back(Stored(name, std::move(content)));
            }
            total += directory.Entries.back().Data.size() + name.size() + 17;
        }
        layout.Directories.push_back(std::move(directory));
    }
    if (total >= 0x7FFF0000u) {
        std::fprintf(stderr, "%s: the tree is too large for one archive\n", argv[0]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    std::string bytes = BuildArchive(layout);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
