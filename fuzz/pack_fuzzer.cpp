// Fuzz target: kalderex-pack's fresh form on a folder made from the input,
// then kalderex on the archive it wrote. The input is a list of items,
// each a kind byte (which directory; a file, an empty directory, a link or
// a FIFO; a repeat count, so that chunk boundaries are reached), a name
// byte (one of sixteen fixed names, or a name of the item's own bytes, any
// bytes but '/' and zero, which the packer may refuse), a length byte and
// that many bytes of content. A link leads to a file of the folder, out of
// the folder or nowhere. The packer returns 0 when it takes everything, 1
// when it leaves a FIFO or a link out, 2 (writing nothing) only where a
// name of the input's own is at fault; kalderex must give the folder back:
// the same directories, the same files with the same bytes, a link to a
// file of the folder as that file's bytes, and its log.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/exclude.h"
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
const char* const FixedNames[] = {"A.TXT",
                                  "b.dat",
                                  "\xC3\x84rger",
                                  "MY FILE",
                                  "n",
                                  "\xC3\x9F",
                                  "e.bin",
                                  "~$%&'()",
                                  "SHIPS~",
                                  ".hidden",
                                  "a,b;c=d",
                                  "Z.BIN",
                                  "x.y.z",
                                  "\xCE\xA9mega",
                                  "\xE2\x95\x90\xE2\x95\x90",
                                  "LONG NAME 1234567890"};

struct Built {
    bool OwnNames = false;  // a name of the input's own bytes
};

// Makes the folder of the input's items below root.
Built MakeFolder(std::string_view input, const fs::path& root) {
    Built built;
    fs::create_directory(root);
    std::string lastFile;  // below root, for a link to lead to
    for (std::size_t at = 0; at + 3 <= input.size();) {
        const auto kind = static_cast<unsigned char>(input[at]);
        const auto nameByte = static_cast<unsigned char>(input[at + 1]);
        const std::size_t length = static_cast<unsigned char>(input[at + 2]);
        at += 3;
        const std::string content(input.substr(at, length));
        at += content.size();
        const std::string directory = Directories[kind & 7];
        fs::create_directories(root / directory);
        std::string name = FixedNames[nameByte & 15];
        if (nameByte >= 0xF0 && !content.empty()) {
            name = content.substr(0, 12);
            for (char& c : name) c = c == '/' || c == '\0' ? '_' : c;
            if (name == "." || name == "..") name += "_";
            built.OwnNames = true;
        }
        // The log's name is the log's, which kalderex writes.
        if (directory.empty() && name == "KALDEREX.LOG") continue;
        const fs::path path = root / (directory + name);
        std::error_code exists;
        if (fs::symlink_status(path, exists).type() != fs::file_type::not_found) continue;
        switch ((kind >> 3) & 3) {
            case 0: {
                std::string repeated;
                for (unsigned i = 0; i <= (kind >> 5) * 100u; ++i) repeated += content;
                test::WriteFile(path, repeated);
                lastFile = directory + name;
                break;
            }
            case 1: fs::create_directory(path); break;
            case 2: {
                const unsigned to =
                    content.empty() ? 0 : static_cast<unsigned char>(content[0]) % 3u;
                if (to == 0 && !lastFile.empty()) {
                    // Through the folder's own path: a link that leads back in.
                    fs::create_symlink(root / lastFile, path);
                } else {
                    fs::create_symlink(to == 1 ? "../../../../../../../etc/hostname" : "nowhere",
                                       path);
                }
                break;
            }
            default: FUZZ_CHECK(::mkfifo(path.c_str(), 0600) == 0); break;
        }
    }
    return built;
}

// What kalderex must give back: every directory, every regular file, and a
// link that leads to a regular file of the folder as that file's bytes;
// not what the default excludes match. left: a FIFO or a link that leads
// to no file of the folder, which the packer leaves out.
test::Tree Expected(const fs::path& root, bool& left) {
    test::Tree tree;
    left = false;
    const pack::PathPatterns defaults(pack::DefaultExcludePatterns());
    const fs::path inside = fs::canonical(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // Lexically: fs::relative would follow a link at the path.
        const std::string relative = it->path().lexically_relative(root).string();
        if (defaults.Matches(relative)) {
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        std::error_code error;
        if (it->is_symlink()) {
            const fs::path target = fs::canonical(it->path(), error);
            if (!error && fs::is_regular_file(target) &&
                target.string().starts_with(inside.string() + "/")) {
                tree[relative] = test::ReadFile(target);
            } else {
                left = true;
            }
        } else if (it->is_directory()) {
            tree[relative + "/"] = "";
        } else if (it->is_regular_file()) {
            tree[relative] = test::ReadFile(it->path());
        } else {
            left = true;
        }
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
    const fs::path source = scene.Root / "folder";
    const Built built =
        MakeFolder(std::string_view(reinterpret_cast<const char*>(data), size), source);
    bool left = false;
    const test::Tree folder = Expected(source, left);
    const fs::path target = scene.Root / "NEW.ARC";
    const int status = Pack({"--threads", "2", source.string(), target.string()});
    if (status == 2) {
        // Only a name of the input's own may be refused.
        FUZZ_CHECK(built.OwnNames);
        FUZZ_CHECK((Names(scene.Root) == std::vector<std::string>{"folder"}));
        return 0;
    }
    FUZZ_CHECK(status == (left ? 1 : 0));
    FUZZ_CHECK(Extract(target, scene.Root / "out") == 0);
    test::Tree back = test::ListTree(scene.Root / "out");
    FUZZ_CHECK(back.erase("KALDEREX.LOG") == 1);
    FUZZ_CHECK(back == folder);
    return 0;
}
