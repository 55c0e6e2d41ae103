#include "pack/command_line.h"

#include <cstddef>

#include "host/processors.h"

namespace kalderex::pack {

const char* const UsageHint =
    "usage: kalderex-pack [--threads N] [ORIGINAL.ARC] FOLDER NEW.ARC; --help for more";

const char* const HelpText =
    "usage: kalderex-pack [--threads N] ORIGINAL.ARC FOLDER NEW.ARC\n"
    "       kalderex-pack [--threads N] [--force] FOLDER NEW.ARC\n"
    "       kalderex-pack --help | --version\n"
    "\n"
    "Patch: NEW.ARC is ORIGINAL.ARC with the files of FOLDER that changed since\n"
    "kalderex extracted it into FOLDER; every other byte stays as it was.\n"
    "Fresh: NEW.ARC is a new archive of everything in FOLDER; an existing\n"
    "NEW.ARC is replaced only with --force.\n"
    "\n"
    "  --threads N  encode on N threads (default: every processor); the archive\n"
    "               is the same bytes for every N\n"
    "  --force      let the fresh form replace an existing NEW.ARC\n"
    "\n"
    "Exit status: 0 written, every file taken; 1 written, some files of FOLDER\n"
    "left out (listed on standard error); 2 nothing written (the reason on\n"
    "standard error). ORIGINAL.ARC and FOLDER are only read; NEW.ARC is\n"
    "replaced only once the new archive is whole and checked, and never when\n"
    "it is a folder, a device, a FIFO or a socket, or a link to one. A signal\n"
    "that is ignored when kalderex-pack starts (nohup) stays ignored.\n";

namespace {

// N: a decimal number from 1 to MostThreads, nothing else.
bool ParseThreads(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > MostThreads) return false;
    threads = value;
    return true;
}

}  // namespace

unsigned EncodingThreads(const PackCommand& command) {
    return command.Threads != 0 ? command.Threads : host::UsableProcessors();
}

bool ParseCommandLine(const std::vector<std::string>& arguments, PackCommand& command,
                      std::string& mistake) {
    command = PackCommand{};
    bool help = false;
    bool version = false;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') break;
        if (argument == "--help") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--force") {
            command.Force = true;
        } else if (argument == "--threads" || argument.starts_with("--threads=")) {
            std::string value;
            if (argument == "--threads") {
                if (i + 1 == arguments.size()) {
                    mistake = "--threads needs a number";
                    return false;
                }
                value = arguments[++i];
            } else {
                value = argument.substr(10);
            }
            if (!ParseThreads(value, command.Threads)) {
                mistake = "--threads takes a number from 1 to 1024, not '" + value + "'";
                return false;
            }
        } else {
            mistake = "unknown option '" + argument + "'";
            return false;
        }
    }
    if (help || version) {
        command.What = help ? PackCommand::Action::Help : PackCommand::Action::Version;
        return true;
    }
    const std::size_t operands = arguments.size() - i;
    if (operands == 2) {
        command.What = PackCommand::Action::Fresh;
        command.Folder = arguments[i];
        command.Target = arguments[i + 1];
    } else if (operands == 3) {
        command.What = PackCommand::Action::Patch;
        command.Original = arguments[i];
        command.Folder = arguments[i + 1];
        command.Target = arguments[i + 2];
    } else {
        mistake = operands < 2 ? "too few operands" : "too many operands";
        return false;
    }
    for (std::size_t k = i; k < arguments.size(); ++k) {
        if (arguments[k].empty()) {
            mistake = "an operand is empty";
            return false;
        }
    }
    return true;
}

}  // namespace kalderex::pack
