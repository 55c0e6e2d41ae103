/*
 * Ends a run by printing either the reason for a failure or the result, and gives back the exit
 * status that the caller returns.
 */
#include "pack/outcome.h"

namespace kalderex::pack {

int Failed(Listing& listing, const std::string& reason) {
    WriteErrorLine(listing, "kalderex-pack: " + reason);
    return ExitNothing;
}

int Written(Listing& listing, const std::vector<std::string>& entryLines,
            const std::vector<LeftOut>& left, const std::string& summary) {
    for (const std::string& line : entryLines) WriteOutLine(listing, line);
    // Relative is host text, so this line takes the host conversion.
    for (const LeftOut& file : left) WriteErrorLine(listing, file.Why + ": " + file.Relative);
    WriteOutLine(listing, summary);
    return left.empty() ? ExitWritten : ExitLeftOut;
}

}  // namespace kalderex::pack
