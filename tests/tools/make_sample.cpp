// Rebuilds the bundled sample archive: make_sample SOURCE_DIRECTORY OUTPUT
#include <cstdio>

#include "support/files.h"
#include "support/sample_archive.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_DIRECTORY OUTPUT\n", argv[0]);
        return 64;
    }
    kalderex::test::WriteFile(argv[2], kalderex::test::BuildSampleArchive(argv[1]));
    return 0;
}
