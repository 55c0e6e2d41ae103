// The command line of kalderex-pack: the two forms, --help, --version,
// --threads N and --force.
//
//   kalderex-pack [--threads N] ORIGINAL.ARC FOLDER NEW.ARC   patch
//   kalderex-pack [--threads N] [--force] FOLDER NEW.ARC      fresh
//   kalderex-pack --help | --version
#pragma once

#include <string>
#include <vector>

namespace kalderex::pack {

struct PackCommand {
    enum class Action { Help, Version, Fresh, Patch };
    Action What = Action::Help;
    unsigned Threads = 0;  // 0: every processor the process may use
    bool Force = false;    // the fresh form may replace an existing NEW.ARC
    std::string Original;  // the patch form's ORIGINAL.ARC
    std::string Folder;
    std::string Target;  // NEW.ARC
};

// The most threads --threads takes.
inline constexpr unsigned MostThreads = 1024;

// Options come before the operands; "--" ends them, so an operand may
// begin with '-'. --help or --version anywhere among the options wins. A
// usage mistake gives false and says what it was in mistake (one line).
bool ParseCommandLine(const std::vector<std::string>& arguments, PackCommand& command,
                      std::string& mistake);

// The threads to encode on: --threads, or every processor the process may
// use.
unsigned EncodingThreads(const PackCommand& command);

// The one-line usage hint that follows a mistake, and the --help text.
extern const char* const UsageHint;
extern const char* const HelpText;

}  // namespace kalderex::pack
