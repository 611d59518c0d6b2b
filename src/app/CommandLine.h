#pragma once
// The program's command line: which options there are, what they mean, and the answers that are
// given without starting the window (--help, --version, a mistake). No Qt here.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct CommandLine {
    std::string program = "meridel2020"; // as it was called, for the usage text
    bool help = false;
    bool version = false;
    bool undo = false;       // undo the run of the journal in `operands`
    bool dryRun = false;     // with undo: only tell what it would do
    std::string plan;        // --plan: the changeover plan file (or a shipped plan's name); empty: the built-in plan
    bool listPlans = false;  // --list-plans: list the plans that come with the program
    // Without the window: --apply with a selection file, --undo --yes; their report and site name.
    bool apply = false;
    bool yes = false;
    std::string selection;
    std::string report;
    std::string site;
    std::vector<std::string> operands; // arguments that are not options
    std::string error;                 // set when the arguments cannot be understood
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage: one line per option of the option table.
std::string UsageText(const std::string& program);
// "Meridel2020 <version>".
std::string VersionText();

// The exit code when the command line is answered without starting the program: help and
// version on `out` (0); a mistake with the usage on `err` (2). Nothing: start the program.
std::optional<int> AnswerWithoutStarting(const CommandLine& line, std::ostream& out, std::ostream& err);

// Runs without the window: --apply, --undo --yes (--undo --dry-run prints and needs none either).
inline bool Headless(const CommandLine& line) { return line.apply || (line.undo && line.yes); }

// The journal undo works on.
inline const std::string& UndoJournal(const CommandLine& line) { return line.operands.front(); }
