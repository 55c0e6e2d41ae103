// Links already in the working directory, planted before the run by the
// user or by another user, with a folder "outside" beside it. No link
// carries a write or a new directory out of the working directory: a level
// that is a link is never followed, a link or a file with other names at
// the final name is replaced, and one that leads to the archive or the log
// is refused. Every row checks that "outside" and the archive are byte for
// byte as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/run_tool.h"

namespace kalderex {
namespace {

using namespace test;
using Tree = std::map<std::string, std::string>;

// Stands for the run's own log in an expected tree: a regular file that
// begins with the log's heading.
const std::string RunLog = "<the run's log>";

// One row of the table, filled by position, so the order of the fields is the order of the values
// in each row. Plant runs before the tool, and the other fields are its input or what must be
// found afterwards.
struct LinkCase {
    const char* What;
    // Makes the links in the working directory (and a file in it, if any).
    std::function<void(const std::string& work)> Plant;
    // The bytes of TEST.ARC, written beside the working directory and compared again after the
    // run.
    std::string Archive;
    // Paths here are resolved from the working directory: "../TEST.ARC" is the archive beside it,
    // "KALDEREX.LOG" a file inside it.
    std::vector<std::string> Arguments;
    // The exit status: 0 for a completed run, 3 for a file below a level that is a link, 5 for a
    // refused output or log, 66 for an archive that does not open.
    int Code;
    std::string ConsoleEnd;  // the console's last line
    Tree Work;               // the working directory after the run
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's title instead
// of the raw bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.What; }

// The folder beside the working directory, as the rows find it.
const Tree OutsideBefore = {{"outside/", ""},
                            {"outside/victim.txt", "the victim's text"},
                            {"outside/victim.log", "the victim's log"},
                            {"outside/hard.txt", "a file with two names"}};

class LinksInTheWorkingDirectory : public testing::TestWithParam<LinkCase> {};

TEST_P(LinksInTheWorkingDirectory, NeverCarryAWriteOutside) {
    KALDEREX_SKIP_ON(Windows, "Wine shows symbolic links as plain files");
    const LinkCase& c = GetParam();
    TempDir scratch;
    const std::string work = scratch / "work";
    // Written before Plant runs, since one row copies this file into the working directory.
    WriteFile(scratch / "TEST.ARC", c.Archive);
    std::filesystem::create_directory(scratch / "outside");
    // The same table makes the folder and is the expectation later, so the two cannot drift apart.
    // Its "outside/" key stands for the folder itself, created above, and is skipped.
    for (const auto& [path, content] : OutsideBefore) {
        if (!path.ends_with("/")) WriteFile(scratch / path, content);
    }
    std::filesystem::create_directory(work);
    // Comes after "outside" is filled: a hard link needs its target to exist, unlike a symbolic
    // one.
    c.Plant(work);

    RunResult run = RunKalderex(work, c.Arguments, {.TimeoutSeconds = 20});
    // Ends the test here, because the status and output of a run that was cut off would say
    // nothing about the row.
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitStatus, c.Code);
    const std::string& out = run.Output;
    // Keeps the unsigned subtraction below from wrapping on shorter output.
    ASSERT_GE(out.size(), 3u);
    // The search starts at size - 3, just before the final CR LF, and so finds the line end before
    // the last line. For "a\r\nbc\r\n" (7 bytes) it starts at 4, finds 1, and the text from 3 is
    // "bc\r\n", line end included.
    EXPECT_EQ(out.substr(out.rfind("\r\n", out.size() - 3) + 2), c.ConsoleEnd);

    Tree outside = OutsideBefore;
    outside["TEST.ARC"] = c.Archive;
    // Lists the whole scratch folder, so that a file made anywhere beside the working directory
    // shows up too.
    Tree found = ListTree(scratch.Path());
    Tree inWork;
    // Splits the listing in two: entries below "work/" move to inWork without those 5 characters
    // ("work/F.TXT" becomes "F.TXT"), the rest stays in found. The entry for the folder itself is
    // dropped, as the rows do not list it. erase returns the next iterator, so that branch must
    // not advance again.
    for (auto it = found.begin(); it != found.end();) {
        if (it->first.starts_with("work/")) {
            if (it->first != "work/") inWork[it->first.substr(5)] = it->second;
            it = found.erase(it);
        } else {
            ++it;
        }
    }
    // Equality of the whole maps catches a changed, a removed and an added file alike, such as
    // "outside/created.txt" in the row of the dangling link.
    EXPECT_EQ(found, outside);
    auto log = inWork.find("KALDEREX.LOG");
    // Rows cannot spell out the log's text, so a log with the right heading is swapped for the
    // marker. A log that is still a link is listed as "KALDEREX.LOG@" and not found here, and one
    // that holds archive bytes lacks the heading; both are compared as they are.
    if (log != inWork.end() && log->second.starts_with(LogHeading())) log->second = RunLog;
    EXPECT_EQ(inWork, c.Work);
}

// An archive of one directory. With no entries it asks just for the directory to be made.
std::string In(const std::string& directory, std::vector<EntryLayout> entries) {
    ArchiveLayout layout;
    layout.Directories = {{directory, std::move(entries)}};
    return BuildArchive(layout);
}

// Captures by value, because the returned function runs long after these parameters are gone. The
// target is stored as given and need not exist, which allows dangling links and a link to itself;
// a relative one is resolved from the link's own folder.
std::function<void(const std::string&)> Link(std::string name, std::string target) {
    return [=](const std::string& work) {
        ASSERT_EQ(::symlink(target.c_str(), (work + "/" + name).c_str()), 0);
    };
}

const std::string Complete = "\xFE Clearing up and closing files... complete\r\n";
const std::vector<std::string> OnTheArchive = {"../TEST.ARC"};
// Differs from the texts in "outside", so a write that went through a link would show there.
const std::string NewText = "the entry's text";

// Two rows pass KALDEREX.LOG as the archive and differ in whether it exists beforehand. If it
// does, the run ends with 5 at OpenLog and the file stays whole; if not, the log is made first and
// then fails to open as an archive, with 66.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinksInTheWorkingDirectory,
    testing::Values(LinkCase{"a directory that is a link, with a file below it",
                             Link("DATA", "../outside"),
                             In("DATA", {Stored("X.TXT", NewText)}),
                             OnTheArchive,
                             3,
                             "Extracting DATA\\X.TXT... Runtime error 003 at OpenOutput.\r\n",
                             {{"KALDEREX.LOG", RunLog}, {"DATA@", "../outside"}}},
                    LinkCase{"a link in the middle of a path",
                             [](const std::string& work) {
                                 std::filesystem::create_directory(work + "/A");
                                 // Two levels up, since the target is resolved from "work/A" and
                                 // not from "work".
                                 ASSERT_EQ(::symlink("../../outside", (work + "/A/B").c_str()), 0);
                             },
                             In("A\\B", {Stored("X.TXT", NewText)}),
                             OnTheArchive,
                             3,
                             "Extracting A\\B\\X.TXT... Runtime error 003 at OpenOutput.\r\n",
                             {{"KALDEREX.LOG", RunLog}, {"A/", ""}, {"A/B@", "../../outside"}}},
                    LinkCase{"directories requested below a link are passed over",
                             Link("DATA", "../outside"),
                             In("DATA\\X\\Y", {}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"DATA@", "../outside"}}},
                    LinkCase{"a final name that links to an outside file is replaced",
                             Link("F.TXT", "../outside/victim.txt"),
                             In(".", {Stored("F.TXT", NewText)}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"F.TXT", NewText}}},
                    LinkCase{"a dangling final link is replaced, nothing made where it points",
                             Link("NEW.TXT", "../outside/created.txt"),
                             In(".", {Stored("NEW.TXT", NewText)}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"NEW.TXT", NewText}}},
                    LinkCase{"a hard link to an outside file is replaced",
                             [](const std::string& work) {
                                 // Both names are one file on disk, so emptying H.TXT in place
                                 // would also change "outside/hard.txt". The new text must land in
                                 // a new file under this name.
                                 ASSERT_EQ(::link((work + "/../outside/hard.txt").c_str(),
                                                  (work + "/H.TXT").c_str()),
                                           0);
                             },
                             In(".", {Stored("H.TXT", NewText)}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"H.TXT", NewText}}},
                    LinkCase{"a final link to the archive is refused",
                             Link("F", "../TEST.ARC"),
                             In(".", {Stored("F", NewText)}),
                             OnTheArchive,
                             5,
                             "Extracting .\\F... Runtime error 005 at OpenOutput.\r\n",
                             {{"KALDEREX.LOG", RunLog}, {"F@", "../TEST.ARC"}}},
                    LinkCase{"a link loop is replaced",
                             Link("L", "L"),
                             In(".", {Stored("L", NewText)}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"L", NewText}}},
                    LinkCase{"the log as a link to an outside file is replaced",
                             Link("KALDEREX.LOG", "../outside/victim.log"),
                             In(".", {Stored("F", NewText)}),
                             OnTheArchive,
                             0,
                             Complete,
                             {{"KALDEREX.LOG", RunLog}, {"F", NewText}}},
                    LinkCase{"the log as a link to the archive is refused",
                             Link("KALDEREX.LOG", "../TEST.ARC"),
                             In(".", {Stored("F", NewText)}),
                             OnTheArchive,
                             5,
                             "Runtime error 005 at OpenLog.\r\n",
                             {{"KALDEREX.LOG@", "../TEST.ARC"}}},
                    LinkCase{"the archive named KALDEREX.LOG is not emptied",
                             [](const std::string& work) {
                                 // A copy, not a link: archive and log are then the same file by
                                 // name alone, and the expected tree demands its bytes unchanged.
                                 WriteFile(work + "/KALDEREX.LOG", ReadFile(work + "/../TEST.ARC"));
                             },
                             In(".", {Stored("F", NewText)}),
                             {"KALDEREX.LOG"},
                             5,
                             "Runtime error 005 at OpenLog.\r\n",
                             {{"KALDEREX.LOG", In(".", {Stored("F", NewText)})}}},
                    LinkCase{"the log the run has just made is no archive",
                             [](const std::string&) {},
                             In(".", {Stored("F", NewText)}),
                             {"KALDEREX.LOG"},
                             66,
                             "\xFE Opening KALDEREX.LOG... failed\r\n",
                             {{"KALDEREX.LOG", RunLog}}}));

}  // namespace
}  // namespace kalderex
