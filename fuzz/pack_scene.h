// What the two kalderex-pack fuzz targets share: a private folder (under
// /dev/shm when there is one), kalderex and kalderex-pack run in process in
// it, their outputs on /dev/null, and whole files read and written.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "fuzz_check.h"
#include "host/process.h"
#include "pack/run.h"
#include "scratch_folder.h"
#include "support/abort_trap.h"
#include "support/files.h"

namespace kalderex::fuzz {

namespace fs = std::filesystem;

struct PackScene {
    fs::path Root;
    int Null = -1;
    int Home = -1;  // the process's own current directory
};

inline void RemovePackScene();

inline PackScene& ThePackScene() {
    static PackScene* scene = [] {
        auto* made = new PackScene;
        made->Root = MakeScratchFolder("kalderex-pack-fuzz");
        made->Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        made->Home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FUZZ_CHECK(made->Null >= 0 && made->Home >= 0);
        std::atexit(RemovePackScene);
        return made;
    }();
    return *scene;
}

inline void RemovePackScene() {
    std::error_code ignored;
    fs::remove_all(ThePackScene().Root, ignored);
}

// Empties the scene's folder for the next input.
inline void ClearPackScene() {
    for (const auto& item : fs::directory_iterator(ThePackScene().Root))
        fs::remove_all(item.path());
}

// kalderex on the archive, in process, in the (new, empty) folder: its exit
// status, or the code it ended with.
inline int Extract(const fs::path& archive, const fs::path& folder) {
    const PackScene& scene = ThePackScene();
    fs::create_directory(folder);
    FUZZ_CHECK(::chdir(folder.c_str()) == 0);
    std::unique_ptr<RunObjects> run(new RunObjects);
    PrepareConsole(run->Channels, scene.Null);
    test::TrapEnd(run->Channels);
    host::ClearInterrupt();
    int status = -1;
    try {
        status = Run(*run, {archive.string()});
    } catch (const test::Ended& end) {
        status = end.Status;
    }
    FUZZ_CHECK(::fchdir(scene.Home) == 0);
    return status;
}

// kalderex-pack with the arguments, in process, saying nothing.
inline int Pack(const std::vector<std::string>& arguments) {
    pack::Listing listing;
    listing.Out = ThePackScene().Null;
    listing.Errors = ThePackScene().Null;
    return pack::RunPack(arguments, listing);
}

// The names in the folder itself: a temporary file left behind shows here.
inline std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kalderex::fuzz
