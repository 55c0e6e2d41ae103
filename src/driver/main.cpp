// kalderex ARCHIVE: unpacks a Starfleet Academy resource archive below the
// current directory.
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "host/process.h"

// main, or wmain on Windows: the host decides how its command line arrives.
int KALDEREX_ENTRY_POINT(int argc, kalderex::host::ArgumentChar** argv) {
    kalderex::host::FillClosedStandardDescriptors();
    kalderex::host::InstallSignalHandlers();
    std::vector<std::string> parameters = kalderex::host::Parameters(argc, argv);
    // The run's records hold the archive's two 64 KiB windows and the three
    // 1 MiB output buffers: too large for the stack, so they live on the
    // heap, default-initialised: the buffers need no zeroing, and zeroing
    // them would make every page resident before a byte is used. (A plain
    // new without parentheses is make_unique_for_overwrite, which the C++
    // library of the WebAssembly build lacks.)
    std::unique_ptr<kalderex::RunObjects> run(new kalderex::RunObjects);
    kalderex::PrepareConsole(run->Channels, kalderex::host::StandardOutput());
    return kalderex::Run(*run, parameters);
}
