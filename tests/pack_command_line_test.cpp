// The command line of kalderex-pack: the two forms, the options before the
// operands, and every mistake a usage hint.
#include <gtest/gtest.h>

#include "pack/command_line.h"

namespace kalderex::pack {
namespace {

using Action = PackCommand::Action;

// One row of the table: a command line and what parsing it must give. Rows are filled by position,
// so a field added or moved in the middle shifts the values in every row that reaches it.
struct LineCase {
    std::vector<std::string> Arguments;
    bool Accepted;
    // Compared only in accepted rows; a refused row spells out Help, 0 and three empty strings
    // just to reach Mistake.
    Action What = Action::Help;
    unsigned Threads = 0;
    // Two operands leave Original empty, three fill all in this order. Rows that end early expect
    // all three empty: after "--threads 2 --version x", Threads is 2 and the "x" is stored
    // nowhere.
    std::string Original, Folder, Target;
    std::string Mistake = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. The quotes keep an empty argument visible: {"", "N"} prints as '' 'N'.
void PrintTo(const LineCase& c, std::ostream* os) {
    for (const std::string& a : c.Arguments) *os << "'" << a << "' ";
}

class PackCommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(PackCommandLine, ParsesOrSaysWhy) {
    const LineCase& c = GetParam();
    PackCommand command;
    std::string mistake;
    // Fatal on a mismatch, so below this line c.Accepted is also what the parser returned. A line
    // refused unexpectedly shows the parser's reason.
    ASSERT_EQ(ParseCommandLine(c.Arguments, command, mistake), c.Accepted) << mistake;
    // After a refusal only the message counts; what command then holds is left open.
    if (!c.Accepted) {
        EXPECT_EQ(mistake, c.Mistake);
        return;
    }
    EXPECT_EQ(command.What, c.What);
    EXPECT_EQ(command.Threads, c.Threads);
    EXPECT_EQ(command.Original, c.Original);
    EXPECT_EQ(command.Folder, c.Folder);
    EXPECT_EQ(command.Target, c.Target);
}

// GoogleTest numbers the rows from 0 in the test names, so a row inserted in the middle renames
// those after it.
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
        LineCase{{"", "N"}, false, Action::Help, 0, "", "", "", "an operand is empty"}));

}  // namespace
}  // namespace kalderex::pack
