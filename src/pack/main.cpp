// kalderex-pack: puts changed files back into a Starfleet Academy archive,
// or makes a new archive of a folder.
#include <string>
#include <vector>

#include "host/new_file.h"
#include "host/process.h"
#include "pack/run.h"

int KALDEREX_ENTRY_POINT(int argc, kalderex::host::ArgumentChar** argv) {
    kalderex::host::InstallNewFileSignalHandlers();
    const std::vector<std::string> arguments = kalderex::host::Parameters(argc, argv);
    return kalderex::pack::RunPack(arguments);
}
