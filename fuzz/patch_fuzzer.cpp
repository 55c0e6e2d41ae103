// Fuzz target: kalderex-pack's patch form on the input as the original
// archive. kalderex extracts it into an empty folder first; when that run
// is "complete", patching the unmodified folder must give the input back
// byte for byte with status 0 (tables of no entry are refused with 2).
// Then the folder changes, by a choice the input's bytes make: files
// changed, removed, renamed and added, a new folder with a file; patched
// with --sync and without the default excludes, a status of 0 must give
// an archive that kalderex extracts to the folder as it is now. Whatever the input, the packer
// returns 0, 1 or 2, leaves the original unchanged and no temporary file behind, and writes nothing
// when it returns 2.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "pack_scene.h"
#include "support/archive_builder.h"

namespace kalderex::fuzz {
namespace {

// Patches original with the folder into target: the status, every promise
// that holds whatever the status checked.
int PatchInto(const fs::path& original, const std::string& input, const fs::path& folder,
              const fs::path& target, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {original.string(), folder.string(), target.string()});
    const int status = Pack(arguments);
    FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    FUZZ_CHECK(test::ReadFile(original) == input);
    const std::vector<std::string> names = Names(ThePackScene().Root);
    if (status == 2) {
        FUZZ_CHECK((names == std::vector<std::string>{"IN.ARC", "work"}));
    } else {
        FUZZ_CHECK((names == std::vector<std::string>{"IN.ARC", "NEW.ARC", "work"}));
    }
    return status;
}

// Changes the folder as the seed says: some files get a byte more, some go,
// some get another name in their folder, and new files come.
void ChangeFolder(const fs::path& folder, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const test::Tree tree = test::ListTree(folder);
    for (const auto& [path, content] : tree) {
        if (path.back() == '/' || path == "KALDEREX.LOG") continue;
        const fs::path file = folder / path;
        switch (random() % 8) {
            case 0: test::WriteFile(file, content + "+"); break;
            case 1: fs::remove(file); break;
            case 2: {
                const fs::path renamed = file.string() + "_R";
                std::error_code exists;
                if (!fs::exists(renamed, exists)) fs::rename(file, renamed);
                break;
            }
            default: break;
        }
    }
    if (random() % 2 == 0)
        test::WriteFile(folder / "FUZZ_NEW.TXT", std::string(random() % 300, 'n'));
    if (random() % 2 == 0) {
        fs::create_directories(folder / "FUZZ_DIR" / "SUB");
        test::WriteFile(folder / "FUZZ_DIR" / "SUB" / "F.BIN",
                        std::string(random() % 40000, static_cast<char>(random())));
    }
}

}  // namespace
}  // namespace kalderex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalderex;
    using namespace kalderex::fuzz;
    const PackScene& scene = ThePackScene();
    ClearPackScene();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path original = scene.Root / "IN.ARC";
    const fs::path target = scene.Root / "NEW.ARC";
    const fs::path work = scene.Root / "work";
    test::WriteFile(original, input);
    const int extracted = Extract(original, work);
    const int status = PatchInto(original, input, work, target, {});
    if (extracted != 0) return 0;
    if (test::FieldPositions(input).empty()) {
        // Tables of no entry, which any file reads as: refused.
        FUZZ_CHECK(status == 2);
        return 0;
    }
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(test::ReadFile(target) == input);

    ChangeFolder(work, std::hash<std::string_view>{}(input));
    test::Tree folder = test::ListTree(work);
    folder.erase("KALDEREX.LOG");
    fs::remove(target);
    // Without the default excludes: a new file in a folder they match (an
    // archive's own ".svn" directory) is theirs to leave out.
    const int changed =
        PatchInto(original, input, work, target, {"--sync", "--no-default-excludes"});
    if (changed != 0) return 0;
    // The folder is what the new archive holds.
    FUZZ_CHECK(Extract(target, scene.Root / "back") == 0);
    test::Tree back = test::ListTree(scene.Root / "back");
    FUZZ_CHECK(back.erase("KALDEREX.LOG") == 1);
    FUZZ_CHECK(back == folder);
    return 0;
}
