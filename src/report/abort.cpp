#include "report/abort.h"

#include <cstdio>

#include "host/process.h"

namespace kalderex {

void EndProcess(Channels& channels, int status) {
    if (channels.OnEnd != nullptr) channels.OnEnd(status);
    host::ExitProcess(status);
}

void SaveWhatWasWritten(Channels& channels) {
    SalvageLog(channels);
    AbortCleanup cleanup = channels.Cleanup;
    channels.Cleanup = {};
    if (cleanup.Run != nullptr) cleanup.Run(cleanup.Context);
}

void AbortRun(Channels& channels, int code, const char* location) {
    if (channels.Cleanup.Settle != nullptr) {
        if (int failed = channels.Cleanup.Settle(channels.Cleanup.Context)) {
            code = failed;
            location = "WriteOutput";
        }
    }
    EmptyConsole(channels);
    char message[64 + 256];
    int length =
        std::snprintf(message, sizeof message, "Runtime error %03d at %.255s.\r\n", code, location);
    (void)host::WriteAll(channels.Console.File, message, static_cast<std::size_t>(length));
    SaveWhatWasWritten(channels);
    EndProcess(channels, code);
}

}  // namespace kalderex
