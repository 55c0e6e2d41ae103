// kalderex-pack: puts changed files back into a Starfleet Academy archive,
// or makes a new archive of a folder.
#include <new>
#include <string>
#include <vector>

#include "host/new_file.h"
#include "host/process.h"
#include "pack/outcome.h"
#include "pack/run.h"

int KALDEREX_ENTRY_POINT(int argc, kalderex::host::ArgumentChar** argv) {
    // A closed standard stream gets the null device first, so that no file
    // of the run (the new archive) takes its number and what is meant for
    // that stream.
    kalderex::host::FillClosedStandardDescriptors();
    kalderex::host::InstallNewFileSignalHandlers();
    std::set_new_handler([] { kalderex::pack::EndOutOfMemory(); });
    const std::vector<std::string> arguments = kalderex::host::Parameters(argc, argv);
    return kalderex::pack::RunPack(arguments);
}
