/*
 * Turns the arguments of a run into a PackCommand, and holds the usage and --help texts.
 * ParseCommandLine first walks the options, finding each in one table, then settles the form from
 * --list, --test or the number of operands, and refuses the options which that form does not take.
 * A false return can leave the command half filled, so only the mistake is of use then. A thread
 * count of 0 stands for "not given" until EncodingThreads asks the host.
 */
#include "pack/command_line.h"

#include <cstddef>
#include <initializer_list>

#include "host/processors.h"

namespace kalderex::pack {

const char* const UsageHint =
    "usage: kalderex-pack [OPTIONS] [ORIGINAL.ARC] FOLDER NEW.ARC, or --list or --test ARCHIVE; "
    "--help for more";

// Typed by hand, not built from the Options table: an option added or renamed there has to be
// changed here too.
const char* const HelpText =
    "usage: kalderex-pack [OPTIONS] ORIGINAL.ARC FOLDER NEW.ARC\n"
    "       kalderex-pack [OPTIONS] FOLDER NEW.ARC\n"
    "       kalderex-pack [--threads N] [--quiet] --list ARCHIVE\n"
    "       kalderex-pack [--threads N] [--quiet] --test ARCHIVE\n"
    "       kalderex-pack --help | --version\n"
    "\n"
    "Patch: NEW.ARC is ORIGINAL.ARC with the files of FOLDER that changed since\n"
    "kalderex extracted it into FOLDER, and with FOLDER's new files and folders\n"
    "added; every other entry keeps its bytes. Fresh: NEW.ARC is a new archive\n"
    "of everything in FOLDER. --list and --test only read ARCHIVE.\n"
    "\n"
    "  --threads N   work on N threads (default: every processor); the archive\n"
    "                is the same bytes for every N\n"
    "  --no-add      patch: add nothing, list new files as left out\n"
    "  --sync        patch: remove the entries whose files are gone from FOLDER\n"
    "                (a renamed file is removed and added)\n"
    "  --exclude PATTERN\n"
    "                leave out what matches (*, ?, [...]; without '/' a name at\n"
    "                any level, with '/' a path from FOLDER; a folder with\n"
    "                everything in it); may be given again\n"
    "  --no-default-excludes\n"
    "                pack .git, .svn, .hg, .bzr, CVS, *~, .*.swp, Thumbs.db,\n"
    "                desktop.ini and .DS_Store too (left out by default unless\n"
    "                an entry of ORIGINAL.ARC holds them)\n"
    "  --utf8 PATTERN\n"
    "                files that match hold UTF-8 text: store it as code page\n"
    "                437 (patterns as for --exclude); may be given again\n"
    "  --dry-run     do everything but write NEW.ARC\n"
    "  --force       let the fresh form replace an existing NEW.ARC\n"
    "  --quiet       say only the errors and the summary\n"
    "  --verbose     list the entries kept too\n"
    "  --list        list ARCHIVE's directories and entries\n"
    "  --test        decode every entry of ARCHIVE in memory and check it\n"
    "\n"
    "Exit status: 0 written, every file taken; 1 written, some files of FOLDER\n"
    "left out (listed on standard error); 2 nothing written (the reason on\n"
    "standard error), or an archive --list or --test finds at fault.\n"
    "ORIGINAL.ARC and FOLDER are only read; NEW.ARC is replaced only once the\n"
    "new archive is whole and checked, and never when it is a folder, a\n"
    "device, a FIFO or a socket, or a link to one. A signal that is ignored\n"
    "when kalderex-pack starts (nohup) stays ignored.\n";

namespace {

// N: a decimal number from 1 to MostThreads, nothing else.
bool ParseThreads(const std::string& text, unsigned& threads) {
    // Four digits are enough for MostThreads, and the cap keeps value at 9999 or less, so the sum
    // below cannot overflow. Leading zeros count as digits: "0016" is 16, "00016" is refused.
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "12" goes 0, 1, then 1 * 10 + 2 = 12.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero is refused because a Threads of 0 already means that no number was given. The caller's
    // threads is written only after every test has passed.
    if (value < 1 || value > MostThreads) return false;
    threads = value;
    return true;
}

// The options, in the order --help lists them, and what they are.
enum class Option {
    Help,
    Version,
    Threads,
    NoAdd,
    Sync,
    Exclude,
    NoDefaultExcludes,
    Utf8,
    DryRun,
    Force,
    Quiet,
    Verbose,
    List,
    Test,
};

// TakesValue decides whether the parser may consume the argument after the option, so a wrong flag
// here would shift everything that follows.
struct OptionName {
    const char* Name;
    Option What;
    bool TakesValue;
};

constexpr OptionName Options[] = {
    {"--help", Option::Help, false},
    {"--version", Option::Version, false},
    {"--threads", Option::Threads, true},
    {"--no-add", Option::NoAdd, false},
    {"--sync", Option::Sync, false},
    {"--exclude", Option::Exclude, true},
    {"--no-default-excludes", Option::NoDefaultExcludes, false},
    {"--utf8", Option::Utf8, true},
    {"--dry-run", Option::DryRun, false},
    {"--force", Option::Force, false},
    {"--quiet", Option::Quiet, false},
    {"--verbose", Option::Verbose, false},
    {"--list", Option::List, false},
    {"--test", Option::Test, false},
};

// Gives a pointer into the static table, or null for an unknown option. value is written only when
// inline_ comes back true; otherwise the caller has to fetch the value itself.
const OptionName* FindOption(const std::string& argument, std::string& value, bool& inline_) {
    for (const OptionName& option : Options) {
        const std::string name = option.Name;
        if (argument == name) {
            inline_ = false;
            return &option;
        }
        // "--threads=4" matches "--threads=" and leaves "4", the text from position 10. A flag
        // without a value never matches this way, so "--quiet=1" is unknown. "--exclude=" gives an
        // empty inline value and does not consume the next argument.
        if (option.TakesValue && argument.starts_with(name + "=")) {
            inline_ = true;
            value = argument.substr(name.size() + 1);
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

unsigned EncodingThreads(const PackCommand& command) {
    return command.Threads != 0 ? command.Threads : host::UsableProcessors();
}

bool ParseCommandLine(const std::vector<std::string>& arguments, PackCommand& command,
                      std::string& mistake) {
    // Starts from the defaults, so a command used before does not keep its flags or have its
    // pattern lists grow.
    command = PackCommand{};
    bool help = false;
    bool version = false;
    bool list = false;
    bool test = false;
    bool quiet = false;
    bool verbose = false;
    // The options given, by name, for the ones a form does not take.
    std::vector<std::string> given;
    // Declared outside the loop because it is needed afterwards: it then stands at the first
    // operand.
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            // Steps over the "--" itself, so that it is not counted as an operand.
            ++i;
            break;
        }
        // An empty argument and a lone "-" are operands too. The first operand ends the options
        // for good: anything after it, even "--force", counts as an operand.
        if (argument.size() < 2 || argument[0] != '-') break;
        std::string value;
        bool inline_ = false;
        const OptionName* option = FindOption(argument, value, inline_);
        if (option == nullptr) {
            mistake = "unknown option '" + argument + "'";
            return false;
        }
        if (option->TakesValue && !inline_) {
            if (i + 1 == arguments.size()) {
                mistake =
                    std::string(option->Name) +
                    (option->What == Option::Threads ? " needs a number" : " needs a pattern");
                return false;
            }
            // The next argument is taken whatever it looks like: "--exclude --quiet" excludes the
            // pattern "--quiet" and does not set quiet. The loop's own ++i then passes over it.
            value = arguments[++i];
        }
        // The table's name, without any "=value", so that refuse can compare whole names below.
        given.push_back(option->Name);
        switch (option->What) {
            case Option::Help: help = true; break;
            case Option::Version: version = true; break;
            case Option::Threads:
                // Given more than once, the last number holds.
                if (!ParseThreads(value, command.Threads)) {
                    // The 1024 is written out in the text and does not follow MostThreads by
                    // itself.
                    mistake = "--threads takes a number from 1 to 1024, not '" + value + "'";
                    return false;
                }
                break;
            case Option::NoAdd: command.NoAdd = true; break;
            case Option::Sync: command.Sync = true; break;
            case Option::Exclude:
            case Option::Utf8:
                // Both options share this test and differ only in the list they add to; patterns
                // pile up in the order given, duplicates included.
                if (value.empty()) {
                    mistake = std::string(option->Name) + " needs a pattern, not an empty one";
                    return false;
                }
                (option->What == Option::Exclude ? command.Excludes : command.Utf8Patterns)
                    .push_back(value);
                break;
            case Option::NoDefaultExcludes: command.DefaultExcludes = false; break;
            case Option::DryRun: command.DryRun = true; break;
            case Option::Force: command.Force = true; break;
            case Option::Quiet: quiet = true; break;
            case Option::Verbose: verbose = true; break;
            case Option::List: list = true; break;
            case Option::Test: test = true; break;
        }
    }
    // Comes before the checks on combinations and operands, so "--quiet --verbose --help" still
    // gives help. A mistake within the options has already returned false above, even after
    // --help. With both given, help goes before version.
    if (help || version) {
        command.What = help ? PackCommand::Action::Help : PackCommand::Action::Version;
        return true;
    }
    if (quiet && verbose) {
        mistake = "--quiet and --verbose do not go together";
        return false;
    }
    if (list && test) {
        mistake = "--list and --test do not go together";
        return false;
    }
    command.Say = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    // The options that only a form which writes takes, and those that only
    // the patch form takes.
    const auto refuse = [&](std::initializer_list<const char*> names, const std::string& form) {
        // True means refused, with mistake set. The order of names, not of the command line, picks
        // which option is reported: "--sync --no-add" in the fresh form names --no-add.
        for (const char* name : names) {
            for (const std::string& option : given) {
                if (option == name) {
                    mistake = option + " does not go with " + form;
                    return true;
                }
            }
        }
        return false;
    };
    // Cannot wrap: i is at most arguments.size(), which it reaches when no operand follows, giving
    // 0.
    const std::size_t operands = arguments.size() - i;
    if (list || test) {
        const char* form = list ? "--list" : "--test";
        // Leaves --threads and --quiet as the options that go with reading. Tested before the
        // operands are counted, so a refused option is reported first.
        if (refuse({"--no-add", "--sync", "--exclude", "--no-default-excludes", "--utf8",
                    "--dry-run", "--force", "--verbose"},
                   form))
            return false;
        if (operands != 1) {
            mistake = std::string(form) + " takes one archive";
            return false;
        }
        command.What = list ? PackCommand::Action::List : PackCommand::Action::Test;
        // The archive to read travels in Original; Folder and Target stay empty.
        command.Original = arguments[i];
    } else if (operands == 2) {
        // Both options speak of an original archive's entries, and this form has none.
        if (refuse({"--no-add", "--sync"}, "the fresh form (FOLDER NEW.ARC)")) return false;
        command.What = PackCommand::Action::Fresh;
        command.Folder = arguments[i];
        command.Target = arguments[i + 1];
    } else if (operands == 3) {
        // No option is refused here; --force is accepted as well.
        command.What = PackCommand::Action::Patch;
        command.Original = arguments[i];
        command.Folder = arguments[i + 1];
        command.Target = arguments[i + 2];
    } else {
        mistake = operands < 2 ? "too few operands" : "too many operands";
        return false;
    }
    // Runs for every form, after the fields are set, so an empty path is caught here and not when
    // a file is opened.
    for (std::size_t k = i; k < arguments.size(); ++k) {
        if (arguments[k].empty()) {
            mistake = "an operand is empty";
            return false;
        }
    }
    return true;
}

}  // namespace kalderex::pack
