// The command line of kalderex-pack: the two forms, the options before the
// operands, and every mistake a usage hint.
#include <gtest/gtest.h>

#include "pack/command_line.h"

namespace kalderex::pack {
namespace {

using Action = PackCommand::Action;

// One row of the table: a command line and what parsing it must give. Rows are filled by position,
// so a new field belongs at the end, or every row that reaches past it shifts. A refused row
// spells out Help, 0 and three empty strings only to reach Mistake; those values are not compared.
struct LineCase {
    std::vector<std::string> Arguments;
    bool Accepted;
    Action What = Action::Help;
    // 0 is what a command line without --threads must leave, so a row that omits the option still
    // checks this field.
    unsigned Threads = 0;
    // For --list and --test the one archive is expected in Original, with Folder and Target left
    // empty.
    std::string Original = "", Folder = "", Target = "";
    // Compared word for word, and only when Accepted is false.
    std::string Mistake = "";
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing row. The quotes
// keep an empty operand visible: {"", "N"} prints as '' 'N'.
void PrintTo(const LineCase& c, std::ostream* os) {
    for (const std::string& a : c.Arguments) *os << "'" << a << "' ";
}

class PackCommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(PackCommandLine, ParsesOrSaysWhy) {
    const LineCase& c = GetParam();
    PackCommand command;
    std::string mistake;
    // An ASSERT, because after a wrong verdict the checks below would compare the wrong half of
    // the row. The streamed text shows why a line that should pass was refused.
    ASSERT_EQ(ParseCommandLine(c.Arguments, command, mistake), c.Accepted) << mistake;
    // After a refusal only the message counts; what the command then holds is left unchecked.
    if (!c.Accepted) {
        EXPECT_EQ(mistake, c.Mistake);
        return;
    }
    // All five fields are compared for each accepted row, so defaults are expectations too:
    // "--threads 2 --version x" must give Version and 2, with the operand "x" stored in none of
    // the three strings.
    EXPECT_EQ(command.What, c.What);
    EXPECT_EQ(command.Threads, c.Threads);
    EXPECT_EQ(command.Original, c.Original);
    EXPECT_EQ(command.Folder, c.Folder);
    EXPECT_EQ(command.Target, c.Target);
}

// The number of operands picks the form: two fill Folder and Target (Fresh), three fill Original,
// Folder and Target (Patch). The refused thread counts 0 and 1025 lie just outside the range 1 to
// 1024, and "4x" shows that the whole value must be a number.
INSTANTIATE_TEST_SUITE_P(
    Table, PackCommandLine,
    testing::Values(
        LineCase{{"DIR", "NEW.ARC"}, true, Action::Fresh, 0, "", "DIR", "NEW.ARC"},
        LineCase{
            {"OLD.ARC", "DIR", "NEW.ARC"}, true, Action::Patch, 0, "OLD.ARC", "DIR", "NEW.ARC"},
        LineCase{{"--threads", "8", "DIR", "N"}, true, Action::Fresh, 8, "", "DIR", "N"},
        LineCase{{"--threads=1", "O", "DIR", "N"}, true, Action::Patch, 1, "O", "DIR", "N"},
        LineCase{{"--help"}, true, Action::Help}, LineCase{{"--version"}, true, Action::Version},
        LineCase{{"--threads", "2", "--version", "x"}, true, Action::Version, 2},
        // "--" ends the options: an operand may begin with '-'.
        LineCase{{"--", "-DIR", "--help"}, true, Action::Fresh, 0, "", "-DIR", "--help"},
        // Options only before the operands: afterwards they are operands.
        LineCase{{"DIR", "--help"}, true, Action::Fresh, 0, "", "DIR", "--help"},
        LineCase{{}, false, Action::Help, 0, "", "", "", "too few operands"},
        LineCase{{"DIR"}, false, Action::Help, 0, "", "", "", "too few operands"},
        LineCase{{"A", "B", "C", "D"}, false, Action::Help, 0, "", "", "", "too many operands"},
        LineCase{{"-x", "DIR", "N"}, false, Action::Help, 0, "", "", "", "unknown option '-x'"},
        LineCase{{"--threads"}, false, Action::Help, 0, "", "", "", "--threads needs a number"},
        LineCase{{"--threads", "0", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--threads takes a number from 1 to 1024, not '0'"},
        LineCase{{"--threads", "1025", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--threads takes a number from 1 to 1024, not '1025'"},
        LineCase{{"--threads=4x", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--threads takes a number from 1 to 1024, not '4x'"},
        LineCase{{"", "N"}, false, Action::Help, 0, "", "", "", "an operand is empty"},
        LineCase{{"--list", "A.ARC"}, true, Action::List, 0, "A.ARC"},
        LineCase{{"--threads", "3", "--test", "A.ARC"}, true, Action::Test, 3, "A.ARC"},
        LineCase{{"--list"}, false, Action::Help, 0, "", "", "", "--list takes one archive"},
        LineCase{
            {"--test", "A", "B"}, false, Action::Help, 0, "", "", "", "--test takes one archive"},
        LineCase{{"--list", "--test", "A"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--list and --test do not go together"},
        LineCase{{"--sync", "--list", "A"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--sync does not go with --list"},
        LineCase{{"--sync", "DIR", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--sync does not go with the fresh form (FOLDER NEW.ARC)"},
        LineCase{{"--no-add", "DIR", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--no-add does not go with the fresh form (FOLDER NEW.ARC)"},
        LineCase{{"--quiet", "--verbose", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--quiet and --verbose do not go together"},
        LineCase{{"--exclude"}, false, Action::Help, 0, "", "", "", "--exclude needs a pattern"},
        LineCase{{"--utf8=", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "--utf8 needs a pattern, not an empty one"},
        LineCase{{"--exclude-x", "D", "N"},
                 false,
                 Action::Help,
                 0,
                 "",
                 "",
                 "",
                 "unknown option '--exclude-x'"}));

// The switches and the repeatable patterns, in the order given.
TEST(PackCommandLineOptions, TakesEverySwitchAndPattern) {
    PackCommand command;
    std::string mistake;
    // Each pattern option appears once with its value as the next argument and once after "=", so
    // both spellings have to feed the same list. The three operands are needed as well: --sync and
    // --no-add are refused with the two-operand form.
    ASSERT_TRUE(ParseCommandLine(
        {"--sync", "--no-add", "--dry-run", "--no-default-excludes", "--verbose", "--exclude",
         "*.BAK", "--exclude=.git/", "--utf8", "*.TXT", "--utf8=DATA/X", "O", "D", "N"},
        command, mistake))
        << mistake;
    EXPECT_EQ(command.What, Action::Patch);
    EXPECT_TRUE(command.Sync && command.NoAdd && command.DryRun);
    EXPECT_FALSE(command.DefaultExcludes);
    EXPECT_EQ(command.Say, Verbosity::Verbose);
    // Vector equality checks the order as well as the content, so a parser that sorted the
    // patterns or kept only the last one would fail here.
    EXPECT_EQ(command.Excludes, (std::vector<std::string>{"*.BAK", ".git/"}));
    EXPECT_EQ(command.Utf8Patterns, (std::vector<std::string>{"*.TXT", "DATA/X"}));
    // The same command object is parsed into again on purpose: it still holds the Patch run's
    // values, and the checks that follow fail if any of those they look at survive.
    ASSERT_TRUE(ParseCommandLine({"--quiet", "--dry-run", "D", "N"}, command, mistake));
    EXPECT_EQ(command.What, Action::Fresh);
    EXPECT_EQ(command.Say, Verbosity::Quiet);
    // The first line switched this off, so true here means that the second call went back to the
    // default.
    EXPECT_TRUE(command.DefaultExcludes);
    // A pattern may begin with '-': it is the option's value.
    ASSERT_TRUE(ParseCommandLine({"--exclude", "-x", "D", "N"}, command, mistake));
    // Exactly one element: "*.BAK" and ".git/" from the first line must not be carried over.
    // Standing alone as an option, "-x" is refused in the table above.
    EXPECT_EQ(command.Excludes, (std::vector<std::string>{"-x"}));
}

}  // namespace
}  // namespace kalderex::pack
