/*
 * Parses the arguments into a command and hands it to the one function that carries it out, whose
 * result becomes the exit status.
 */
#include "pack/run.h"

#include "kalderex_version.h"
#include "pack/command_line.h"
#include "pack/fresh.h"
#include "pack/listing.h"
#include "pack/look.h"
#include "pack/outcome.h"
#include "pack/patch.h"

namespace kalderex::pack {

int RunPack(const std::vector<std::string>& arguments) {
    Listing listing = StandardListing();
    return RunPack(arguments, listing);
}

int RunPack(const std::vector<std::string>& arguments, Listing& listing) {
    PackCommand command;
    std::string mistake;
    // A mistake ends the run here, before any action has started.
    if (!ParseCommandLine(arguments, command, mistake)) {
        WriteErrorLine(listing, "kalderex-pack: " + mistake + " (" + UsageHint + ")");
        return ExitNothing;
    }
    switch (command.What) {
        case PackCommand::Action::Help: WriteOutText(listing, HelpText); return ExitWritten;
        case PackCommand::Action::Version:
            // The version is joined to the text by the preprocessor's neighbouring literals, so
            // KALDEREX_VERSION must be a string literal.
            WriteOutText(listing, "kalderex-pack " KALDEREX_VERSION "\n");
            return ExitWritten;
        case PackCommand::Action::Fresh: return RunFresh(command, listing);
        case PackCommand::Action::Patch: return RunPatch(command, listing);
        case PackCommand::Action::List: return RunList(command, listing);
        case PackCommand::Action::Test: return RunTest(command, listing);
    }
    // Reached only if What holds none of the actions above.
    return ExitNothing;
}

}  // namespace kalderex::pack
