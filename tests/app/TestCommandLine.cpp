// The command line: what each argument list makes the program do, and what it prints where.
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// One row of the table: an argument list, the exit code it gives and a fragment expected on each
// stream. A null fragment is strict and means the stream must stay empty, not that it goes
// unchecked.
struct LineCase {
    const char* name;
    std::vector<std::string> arguments; // without the program
    int exitCode;                       // -1: the program starts
    const char* out;                    // expected on stdout (a part of it), or nullptr: nothing
    const char* err;                    // expected on stderr (a part of it), or nullptr: nothing
};

// The table keeps only a pointer into this text, so the string has to live as long as the tests
// run; c_str() of a temporary would dangle.
const std::string Version = std::string("Meridel2020 ") + PROJECT_VERSION_TEXT + "\n";

// Runs the same two steps for every row: parse the list, then ask for the answer the program can
// give without starting.
class Answers : public ::testing::TestWithParam<LineCase> {};

TEST_P(Answers, ExitCodeAndStreams)
{
    const LineCase& c = GetParam();
    // The first element stands for the program's path. The UnknownOption row expects its message
    // to begin with "meridel2020:", so only the last part of this path may reach the output.
    std::vector<std::string> arguments{"/usr/bin/meridel2020"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::ostringstream out, err;
    // Both streams are passed in, so a row can tell a text on stdout from the same text on stderr.
    // An empty result means there was nothing to answer and the program goes on to start.
    const std::optional<int> code = AnswerWithoutStarting(ParseCommandLine(arguments), out, err);
    // -1 stands for the empty optional here, so it cannot also serve as a real exit code in the
    // table.
    EXPECT_EQ(code.value_or(-1), c.exitCode);
    // A fragment is enough, so the help text can grow without touching the rows that only look for
    // "Usage:".
    if (c.out)
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    else
        EXPECT_EQ(out.str(), "");
    if (c.err)
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    else
        EXPECT_EQ(err.str(), "");
}

// The rows fix an order of precedence: a mistake beats --help, and --help beats --version. So
// {"--help", "--frobnicate"} gives 2 with stdout empty, while {"--version", "--help"} gives 0 and
// the usage. Mistakes go to stderr with code 2, requested texts to stdout with code 0. The row's
// name becomes the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    All, Answers,
    ::testing::Values(LineCase{"NoArgumentsStartsTheProgram", {}, -1, nullptr, nullptr},
                      LineCase{"Version", {"--version"}, 0, Version.c_str(), nullptr},
                      LineCase{"Help", {"--help"}, 0, "Usage: meridel2020 [OPTION]...", nullptr},
                      LineCase{"ShortHelp", {"-h"}, 0, "Usage: meridel2020", nullptr},
                      LineCase{"HelpWinsOverVersion", {"--version", "--help"}, 0, "Usage:", nullptr},
                      LineCase{"UnknownOption", {"--frobnicate"}, 2, nullptr, "meridel2020: unknown option '--frobnicate'\nUsage:"},
                      LineCase{"UnknownShortOption", {"-x"}, 2, nullptr, "unknown option '-x'"},
                      LineCase{"MistakeWinsOverHelp", {"--help", "--frobnicate"}, 2, nullptr, "unknown option"},
                      LineCase{"ValueOnAFlag", {"--version=2"}, 2, nullptr, "option '--version' takes no value"},
                      LineCase{"Operand", {"backoffice.fdb"}, 2, nullptr, "unexpected argument 'backoffice.fdb'"},
                      LineCase{"OperandAfterDoubleDash", {"--", "--help"}, 2, nullptr, "unexpected argument '--help'"},
                      LineCase{"QtStyleOptionIsNotOurs", {"-platform", "offscreen"}, 2, nullptr, "unknown option '-platform'"},
                      LineCase{"UndoStartsTheProgram", {"--undo", "run.csv"}, -1, nullptr, nullptr},
                      LineCase{"DryRunBeforeOrAfterTheJournal", {"--undo", "run.csv", "--dry-run"}, -1, nullptr, nullptr},
                      LineCase{"UndoWithoutAJournal", {"--undo"}, 2, nullptr, "option '--undo' needs <journal.csv>"},
                      LineCase{"DryRunAlone", {"--dry-run", "run.csv"}, 2, nullptr, "option '--dry-run' goes with --undo"},
                      LineCase{"UndoOfTwoJournals", {"--undo", "a.csv", "b.csv"}, 2, nullptr, "unexpected argument 'b.csv'"},
                      LineCase{"HelpListsUndo", {"--help"}, 0, "--undo [--dry-run] <journal.csv>", nullptr},
                      LineCase{"PlanStartsTheProgram", {"--plan", "april.toml"}, -1, nullptr, nullptr},
                      LineCase{"PlanWithEquals", {"--plan=april.toml"}, -1, nullptr, nullptr},
                      LineCase{"PlanWithoutAFile", {"--plan"}, 2, nullptr, "option '--plan' needs <file>"},
                      LineCase{"PlanEmpty", {"--plan="}, 2, nullptr, "option '--plan' needs <file>"},
                      LineCase{"PlanWithUndo", {"--undo", "run.csv", "--plan", "a.toml"}, 2, nullptr,
                               "option '--plan' does not go with --undo"},
                      LineCase{"ListPlansIsUnderstood", {"--list-plans"}, -1, nullptr, nullptr},
                      LineCase{"HelpListsPlans", {"--help"}, 0, "--plan=<file>", nullptr},
                      LineCase{"ApplyStartsWithoutTheWindow", {"--apply", "--selection", "s.csv", "--yes", "--report", "r.json"}, -1, nullptr, nullptr},
                      LineCase{"ApplyWithoutASelection", {"--apply", "--yes"}, 2, nullptr, "option '--apply' needs --selection <file>"},
                      LineCase{"SelectionWithoutApply", {"--selection", "s.csv"}, 2, nullptr, "option '--selection' goes with --apply"},
                      LineCase{"YesAlone", {"--yes"}, 2, nullptr, "option '--yes' goes with --apply or --undo"},
                      LineCase{"YesAndDryRun", {"--apply", "--selection", "s.csv", "-y", "--dry-run"}, 2, nullptr, "options '--yes' and '--dry-run' go apart"},
                      LineCase{"ApplyAndUndo", {"--apply", "--selection", "s.csv", "--undo", "run.csv"}, 2, nullptr, "options '--apply' and '--undo' go apart"},
                      LineCase{"ReportOfTheWindow", {"--report", "r.json"}, 2, nullptr, "options '--report' and '--site' go with --apply or --undo --yes"},
                      LineCase{"ApplyTakesNoOperand", {"--apply", "--selection", "s.csv", "x"}, 2, nullptr, "unexpected argument 'x'"},
                      LineCase{"HelpListsTheExitCodes", {"--help"}, 0, "  4  refused:", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UndoTakesItsJournalWhereverTheDryRunStands)
{
    // Only the first list spells out its type; the bare lists after it are converted to the same
    // one. "m" fills the program's place, which the parser does not treat as an option.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"m", "--undo", "--dry-run", "run.csv"}, {"m", "--dry-run", "--undo", "run.csv"},
          {"m", "--undo", "run.csv", "--dry-run"}}) {
        const CommandLine line = ParseCommandLine(arguments);
        EXPECT_TRUE(line.error.empty()) << line.error;
        // Both flags must be set in all three orders, so --undo may not swallow a following
        // --dry-run as its journal.
        EXPECT_TRUE(line.undo && line.dryRun);
        EXPECT_EQ(UndoJournal(line), "run.csv");
    }
}

// --apply is enough by itself to run without the window, whereas --undo also needs --yes.
TEST(CommandLine, OnlyApplyAndUndoWithYesRunWithoutTheWindow)
{
    EXPECT_TRUE(Headless(ParseCommandLine({"m", "--apply", "--selection", "s.csv"})));
    EXPECT_TRUE(Headless(ParseCommandLine({"m", "--undo", "--yes", "run.csv"})));
    // Without --yes an undo still opens the window, even though its journal is already named.
    EXPECT_FALSE(Headless(ParseCommandLine({"m", "--undo", "run.csv"})));
    EXPECT_FALSE(Headless(ParseCommandLine({"m"})));
    // Mixes both ways to give a value, "--selection=s.csv" in one argument and "--report",
    // "r.json" in two. "pub 1" is a single argument, so its space must survive.
    const CommandLine line = ParseCommandLine({"m", "--apply", "--selection=s.csv", "--report", "r.json", "--site", "pub 1"});
    EXPECT_EQ(line.selection, "s.csv");
    EXPECT_EQ(line.report, "r.json");
    EXPECT_EQ(line.site, "pub 1");
    // Running without the window does not imply consent: the flag stays false until --yes is
    // given.
    EXPECT_FALSE(line.yes);
}

TEST(CommandLine, PlanTakesItsFile)
{
    // The value is kept as the text that was typed; parsing does not need the file to exist.
    EXPECT_EQ(ParseCommandLine({"m", "--plan", "/etc/april.toml"}).plan, "/etc/april.toml");
    // A value without a directory or an extension passes unchanged too, so the parser must not
    // insist on a path.
    EXPECT_EQ(ParseCommandLine({"m", "--plan=april-2022"}).plan, "april-2022");
    EXPECT_TRUE(ParseCommandLine({"m", "--list-plans"}).listPlans);
}

TEST(CommandLine, TheUsageNamesTheProgramAsItWasCalled)
{
    // Only the part after the last slash is kept, and its capital letter with it:
    // "/opt/meridel2020/bin/Meridel2020" gives "Meridel2020".
    EXPECT_EQ(ParseCommandLine({"/opt/meridel2020/bin/Meridel2020"}).program, "Meridel2020");
    EXPECT_EQ(ParseCommandLine({"meridel2020"}).program, "meridel2020");
    // An empty list has no program element to read, so the parser falls back to a fixed name.
    EXPECT_EQ(ParseCommandLine(std::vector<std::string>{}).program, "meridel2020");
}

// Reads the option list back out of the usage text and measures where each help text begins, so a
// new option with wrong padding fails here.
TEST(CommandLine, EveryOptionHasOneAlignedHelpLine)
{
    const std::string usage = UsageText("meridel2020");
    // 9 is the length of "Options:\n", newline included, so reading starts at the first option's
    // line.
    std::istringstream lines(usage.substr(usage.find("Options:\n") + 9));
    std::string line;
    std::size_t column = std::string::npos;
    int options = 0;
    // The list ends at the first empty line or at the end of the text; whatever follows the empty
    // line is not measured.
    while (std::getline(lines, line) && !line.empty()) {
        ++options;
        // Looks for the double dash, so a short form such as "-h, " in front is skipped.
        const std::size_t name = line.find("--");
        ASSERT_NE(name, std::string::npos) << line;
        const std::size_t help = line.find_first_not_of(' ', line.find(' ', name));
        // The first line sets the column that the lines after it are compared with.
        if (column == std::string::npos)
            column = help;
        EXPECT_EQ(help, column) << "help texts start in one column: " << line;
    }
    // Without this count the loop could end at once, and the alignment would pass with nothing
    // measured.
    EXPECT_GE(options, 2) << usage;
    // "  -h, " and the six blanks before --version are equally wide, so the long names line up
    // whether or not an option has a short form.
    EXPECT_NE(usage.find("  -h, --help"), std::string::npos) << usage;
    EXPECT_NE(usage.find("      --version"), std::string::npos) << usage;
}

} // namespace
