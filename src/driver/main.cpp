// kalderex ARCHIVE: unpacks a Starfleet Academy resource archive below the
// current directory.
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "host/process.h"

int main(int argc, char** argv) {
    kalderex::host::InstallInterruptHandler();
    std::vector<std::string> parameters(argv + 1, argv + argc);
    // The run's records hold the archive's two 64 KiB windows and the 1 MiB
    // output buffer: too large for the stack, so they live on the heap.
    auto run = std::make_unique<kalderex::RunObjects>();
    kalderex::PrepareConsole(run->Channels, kalderex::host::StandardOutput());
    return kalderex::Run(*run, parameters);
}
