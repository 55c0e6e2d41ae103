// Fuzz target: kalderex-pack's fresh form on a folder made from the input,
// then kalderex on the archive it wrote. The input is a list of items, each
// a selector byte (which directory, which name, whether an empty directory
// instead of a file), a length byte and that many bytes of content (times a
// repeat count, so that chunk boundaries are reached). The packer must
// return 0, and kalderex must give the folder back: the same directories,
// the same files with the same bytes, and its log.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack_scene.h"

namespace kalderex::fuzz {
namespace {

const char* const Directories[] = {"",
                                   "DATA/",
                                   "DATA/TEXT/",
                                   "S\xC3\xBC"
                                   "d/",
                                   "a b/",
                                   "x/y/z/",
                                   "\xE2\x96\x88/",
                                   "DATA/S\xC3\xBC"
                                   "d/"};
const char* const Names[] = {"A.TXT", "b.dat",    "\xC3\x84rger", "MY FILE",
                             "n",     "\xC3\x9F", "e.bin",        "~$%&'()"};

test::Tree FolderOf(std::string_view input) {
    test::Tree tree;
    std::size_t at = 0;
    while (at + 2 <= input.size()) {
        const auto selector = static_cast<unsigned char>(input[at]);
        const std::size_t length = static_cast<unsigned char>(input[at + 1]);
        at += 2;
        std::string content(input.substr(at, length));
        at += content.size();
        const std::string directory = Directories[selector & 7];
        for (std::size_t slash = directory.find('/'); slash != std::string::npos;
             slash = directory.find('/', slash + 1))
            tree[directory.substr(0, slash + 1)] = "";
        if ((selector & 0xC0) == 0xC0) continue;  // the directory alone
        std::string repeated;
        for (unsigned i = 0; i <= (selector >> 6) * 200u; ++i) repeated += content;
        tree[directory + Names[(selector >> 3) & 7]] = repeated;
    }
    return tree;
}

}  // namespace
}  // namespace kalderex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalderex;
    using namespace kalderex::fuzz;
    const PackScene& scene = ThePackScene();
    ClearPackScene();
    const test::Tree folder = FolderOf(std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path source = scene.Root / "folder";
    fs::create_directory(source);
    for (const auto& [path, content] : folder) {
        if (path.back() == '/') {
            fs::create_directories(source / path);
        } else {
            test::WriteFile(source / path, content);
        }
    }
    const fs::path target = scene.Root / "NEW.ARC";
    FUZZ_CHECK(Pack({"--threads", "2", source.string(), target.string()}) == 0);
    FUZZ_CHECK(Extract(target, scene.Root / "out") == 0);
    test::Tree back = test::ListTree(scene.Root / "out");
    FUZZ_CHECK(back.erase("KALDEREX.LOG") == 1);
    FUZZ_CHECK(back == folder);
    return 0;
}
