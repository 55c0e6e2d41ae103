#include "report/abort.h"

#include <cstdio>

#include "host/error_codes.h"
#include "host/process.h"

namespace kalderex {

void EndProcess(Channels& channels, int status) {
    if (channels.OnEnd != nullptr) channels.OnEnd(status);
    host::ExitProcess(status);
}

void SaveWhatWasWritten(Channels& channels) {
    AbortCleanup ahead = channels.StopAhead;
    channels.StopAhead = {};
    if (ahead.Run != nullptr) ahead.Run(ahead.Context);
    AbortCleanup cleanup = channels.Cleanup;
    channels.Cleanup = {};
    if (cleanup.Run != nullptr) cleanup.Run(cleanup.Context);
    SalvageLog(channels);
}

void ActOnSignals(Channels& channels) {
    if (host::EndRequested()) {
        SaveWhatWasWritten(channels);
        host::EndAsRequested();
    }
    if (host::InterruptRaised()) {
        SaveWhatWasWritten(channels);
        ShowInterrupt(channels);
        EndProcess(channels, Interrupted);
    }
}

StopCheck SignalCheck() {
    return {[](void*) { return host::EndRequested() || host::InterruptRaised(); }, nullptr};
}

void AbortRun(Channels& channels, int code, const char* location) {
    // A signal that came first decides the end: an interrupt during an entry
    // that then fails is still an interrupt.
    ActOnSignals(channels);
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
    const auto size = static_cast<std::size_t>(length);
    // When the console itself has failed, the message would be lost there:
    // it goes to standard error as well. A signal that comes while the
    // message is stuck (a full pipe that nobody reads) ends the run as it
    // asks, as one that came first does.
    if (channels.Console.Failed || host::WriteAll(channels.Console.File, message, size) != 0) {
        channels.Console.Failed = true;
        ActOnSignals(channels);
        (void)host::WriteAll(host::StandardError(), message, size);
    }
    ActOnSignals(channels);
    SaveWhatWasWritten(channels);
    EndProcess(channels, code);
}

}  // namespace kalderex
