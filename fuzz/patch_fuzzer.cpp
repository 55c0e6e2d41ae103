// Fuzz target: kalderex-pack's patch form on the input as the original
// archive. kalderex extracts it into an empty folder first; when that run
// is "complete", patching the unmodified folder must give the input back
// byte for byte with status 0 (tables of no entry are refused with 2).
// Whatever the input, the packer returns 0, 1 or 2, leaves the original
// unchanged and no temporary file behind, and writes nothing when it
// returns 2.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack_scene.h"
#include "support/archive_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalderex;
    using namespace kalderex::fuzz;
    const PackScene& scene = ThePackScene();
    ClearPackScene();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const fs::path original = scene.Root / "IN.ARC";
    const fs::path target = scene.Root / "NEW.ARC";
    test::WriteFile(original, input);
    const int extracted = Extract(original, scene.Root / "work");
    const int status = Pack({original.string(), (scene.Root / "work").string(), target.string()});
    FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    FUZZ_CHECK(test::ReadFile(original) == input);
    const std::vector<std::string> names = Names(scene.Root);
    if (status == 2) {
        FUZZ_CHECK((names == std::vector<std::string>{"IN.ARC", "work"}));
    } else {
        FUZZ_CHECK((names == std::vector<std::string>{"IN.ARC", "NEW.ARC", "work"}));
    }
    if (extracted == 0 && test::FieldPositions(input).empty()) {
        // Tables of no entry, which any file reads as: refused.
        FUZZ_CHECK(status == 2);
    } else if (extracted == 0) {
        FUZZ_CHECK(status == 0);
        FUZZ_CHECK(test::ReadFile(target) == input);
    }
    return 0;
}
