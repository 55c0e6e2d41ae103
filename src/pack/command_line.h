// The command line of kalderex-pack: the two forms that write, the two that
// only look, --help, --version, and the options before the operands.
//
//   kalderex-pack [OPTIONS] ORIGINAL.ARC FOLDER NEW.ARC   patch
//   kalderex-pack [OPTIONS] FOLDER NEW.ARC                fresh
//   kalderex-pack [--threads N] [--quiet] --list ARCHIVE
//   kalderex-pack [--threads N] [--quiet] --test ARCHIVE
//   kalderex-pack --help | --version
#pragma once

#include <string>
#include <vector>

namespace kalderex::pack {

// How much a run says on standard output: only the summary (and on
// standard error only the errors), the lines of the entries written, or
// those of every entry.
enum class Verbosity { Quiet, Normal, Verbose };

struct PackCommand {
    enum class Action { Help, Version, Fresh, Patch, List, Test };
    Action What = Action::Help;
    unsigned Threads = 0;  // 0: every processor the process may use
    bool Force = false;    // the fresh form may replace an existing NEW.ARC
    bool NoAdd = false;    // the patch form adds no file that belongs to no entry
    bool Sync = false;     // the patch form removes the entries whose files are gone
    bool DryRun = false;   // everything but writing NEW.ARC
    bool DefaultExcludes = true;
    Verbosity Say = Verbosity::Normal;
    std::vector<std::string> Excludes;      // --exclude, in the order given
    std::vector<std::string> Utf8Patterns;  // --utf8, in the order given
    std::string Original;  // the patch form's ORIGINAL.ARC; --list and --test's ARCHIVE
    std::string Folder;
    std::string Target;  // NEW.ARC
};

// The most threads --threads takes.
inline constexpr unsigned MostThreads = 1024;

// Options come before the operands; "--" ends them, so an operand may
// begin with '-'. --help or --version anywhere among the options wins. An
// option that takes a value takes the next argument or the text after '='
// (--threads=4). A usage mistake gives false and says what it was in
// mistake (one line).
bool ParseCommandLine(const std::vector<std::string>& arguments, PackCommand& command,
                      std::string& mistake);

// The threads to work on: --threads, or every processor the process may
// use.
unsigned EncodingThreads(const PackCommand& command);

// The one-line usage hint that follows a mistake, and the --help text.
extern const char* const UsageHint;
extern const char* const HelpText;

}  // namespace kalderex::pack
