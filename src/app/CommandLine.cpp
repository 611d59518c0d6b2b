/*
 * Turns the argument list into a CommandLine and answers the calls that need no program start. A
 * first pass looks up each option in the Options table and runs its apply function; the
 * combinations are checked only afterwards, because options may come in any order. The first
 * mistake found is kept in the error field and ends the parsing, and AnswerWithoutStarting prints
 * it ahead of help or version.
 */
#include "CommandLine.h"

#include "ExitCodes.h"
#include "Version.h"

#include <algorithm>
#include <string_view>

namespace {

// A new option is one more row here; its help line comes from the same row.
struct OptionSpec {
    std::string_view name;      // "--name"
    std::string_view shortName; // "-n", or empty
    std::string_view valueName; // "<file>" when the option takes a value, else empty
    std::string_view help;
    // A lambda without captures converts to this plain pointer, which lets the table be constexpr.
    // Options that take no value are called with an empty string and ignore it.
    void (*apply)(CommandLine& line, const std::string& value);
};

constexpr OptionSpec Options[] = {
    {"--help", "-h", "", "show this help and exit", [](CommandLine& line, const std::string&) { line.help = true; }},
    {"--version", "", "", "show the name and version and exit",
     [](CommandLine& line, const std::string&) { line.version = true; }},
    {"--undo", "", "", "put back what the run of <journal.csv> changed, after asking and a backup",
     [](CommandLine& line, const std::string&) { line.undo = true; }},
    {"--dry-run", "", "", "with --undo or --apply: print what it would do and change nothing",
     [](CommandLine& line, const std::string&) { line.dryRun = true; }},
    {"--plan", "", "<file>", "run the changeover plan <file> (or a shipped plan by name) instead of the built-in one",
     [](CommandLine& line, const std::string& value) {
         line.plan = value;
         // "--plan=" arrives here with an empty value. It has to be refused at once, because an
         // empty plan field means the built-in plan and the mistake could not be told apart later.
         if (value.empty())
             line.error = "option '--plan' needs <file>";
     }},
    {"--list-plans", "", "", "list the changeover plans that come with the program and exit",
     [](CommandLine& line, const std::string&) { line.listPlans = true; }},
    // Without the window, for a deployment tool.
    {"--apply", "", "", "move the rows of --selection without the window (a dry run without --yes)",
     [](CommandLine& line, const std::string&) { line.apply = true; }},
    {"--selection", "", "<file>", "with --apply: what to move, a CSV of Level,Id,Description or a run's journal",
     [](CommandLine& line, const std::string& value) { line.selection = value; }},
    {"--yes", "-y", "", "with --apply or --undo: change the database without asking",
     [](CommandLine& line, const std::string&) { line.yes = true; }},
    {"--report", "", "<file>", "with --apply or --undo --yes: write the run's report there as JSON",
     [](CommandLine& line, const std::string& value) { line.report = value; }},
    {"--site", "", "<name>", "with --apply or --undo --yes: the site's name in the report (default: the host name)",
     [](CommandLine& line, const std::string& value) { line.site = value; }},
};

// What the options without the window need and allow; empty when they fit.
std::string HeadlessMistake(const CommandLine& line)
{
    // The order of these tests decides which message a call with several mistakes gets.
    if (line.apply && line.undo)
        return "options '--apply' and '--undo' go apart";
    // Emptiness stands for "not given", so "--selection=" counts as a missing file too.
    if (line.apply && line.selection.empty())
        return "option '--apply' needs --selection <file>";
    if (!line.apply && !line.selection.empty())
        return "option '--selection' goes with --apply";
    if (line.yes && !line.apply && !line.undo)
        return "option '--yes' goes with --apply or --undo";
    // "--apply --dry-run" is accepted, as --apply without --yes is a dry run anyway; only --yes
    // contradicts it.
    if (line.yes && line.dryRun)
        return "options '--yes' and '--dry-run' go apart";
    // Headless() holds for --apply with or without --yes but for --undo only with it: "--apply
    // --report r.json" passes this test, "--undo --report r.json" does not.
    if ((!line.report.empty() || !line.site.empty()) && !Headless(line))
        return "options '--report' and '--site' go with --apply or --undo --yes";
    return {};
}

const OptionSpec* FindOption(std::string_view name)
{
    // Names must match in full, so "--ver" is unknown. The test for an empty short name keeps rows
    // without one from matching an empty name.
    for (const OptionSpec& option : Options)
        if (name == option.name || (!option.shortName.empty() && name == option.shortName))
            return &option;
    return nullptr;
}

std::string BaseName(const std::string& path)
{
    // Both separators count on every platform: "/opt/bin/meridel2020" and "C:\bin\meridel2020"
    // both give "meridel2020". A path that ends in a separator gives an empty string.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    // The first argument may be missing or empty; the default name in CommandLine then stays.
    if (!arguments.empty() && !arguments.front().empty())
        line.program = BaseName(arguments.front());
    bool onlyOperands = false;
    // Starts after the program's name and stops at the first mistake, so that a later argument
    // cannot replace its message.
    for (std::size_t i = 1; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is shorter than two characters and so is an operand, as is everything after
        // "--".
        if (onlyOperands || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyOperands = true;
            continue;
        }
        // Cuts at the first equals sign: "--report=a=b.json" gives the name "--report" and the
        // value "a=b.json". Without one, find() returns npos and substr() takes the whole
        // argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = FindOption(name);
        if (!option) {
            line.error = "unknown option '" + name + "'";
        } else if (option->valueName.empty()) {
            if (equals != std::string::npos)
                line.error = "option '" + name + "' takes no value";
            else
                option->apply(line, {});
        } else if (equals != std::string::npos) {
            option->apply(line, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value even when it starts with a dash. Advancing i
            // here keeps the loop from reading it a second time as an option or operand.
            option->apply(line, arguments[++i]);
        } else {
            line.error = "option '" + name + "' needs " + std::string(option->valueName);
        }
    }
    // Only undo takes an operand: its journal.
    if (!line.error.empty())
        return line;
    // These checks also run when --help or --version was given, so "--help --yes" is a mistake. An
    // --undo that passes the chain has exactly one operand, which UndoJournal() relies on when it
    // takes the front one. With "--undo a.csv b.csv" the message names b.csv, the last operand.
    if (const std::string mistake = HeadlessMistake(line); !mistake.empty())
        line.error = mistake;
    else if (line.dryRun && !line.undo && !line.apply)
        line.error = "option '--dry-run' goes with --undo or --apply";
    else if (line.undo && !line.plan.empty())
        line.error = "option '--plan' does not go with --undo: the journal names the codes";
    else if (line.undo && line.operands.empty())
        line.error = "option '--undo' needs <journal.csv>";
    else if (line.operands.size() > (line.undo ? 1u : 0u))
        line.error = "unexpected argument '" + line.operands.back() + "'";
    return line;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    // A negative argc would make the end of the range lie before its start; max() turns it into an
    // empty list.
    return ParseCommandLine(std::vector<std::string>(argv, argv + std::max(argc, 0)));
}

std::string UsageText(const std::string& program)
{
    std::string text = "Usage: " + program + " [OPTION]...\n"
                       "       " + program + " --undo [--dry-run] <journal.csv>\n"
                       "       " + program + " --undo --yes <journal.csv> [--report <file>] [--site <name>]\n"
                       "       " + program + " --apply --selection <file> [--plan <file>] [--yes] [--report <file>] [--site <name>]\n"
                       "Shows the back office's departments and products on the 5% VAT code, and moves the\n"
                       "ticked ones to the 12.5% code after a backup. Without options it starts the window on\n"
                       "this machine's back-office settings; --plan makes another rate change (see --list-plans).\n\n"
                       "Options:\n";
    // Two passes are needed: the width of the widest option must be known before the first line
    // can be padded.
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const OptionSpec& option : Options) {
        // Four spaces take the place of a short form such as "-h, ", so the long names start in
        // the same column.
        std::string names = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
        names += option.name;
        if (!option.valueName.empty())
            names += "=" + std::string(option.valueName); // one word, so the help column stays one column
        width = std::max(width, names.size());
        left.push_back(std::move(names));
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        text += "  " + left[i] + std::string(width - left[i].size() + 2, ' ') + std::string(Options[i].help) + "\n";
    return text + "\n" + ExitCodesHelp();
}

std::string VersionText()
{
    return std::string(ProgramName) + " " + ProgramVersion + "\n";
}

std::optional<int> AnswerWithoutStarting(const CommandLine& line, std::ostream& out, std::ostream& err)
{
    // The order sets the precedence: a mistake wins over --help, and --help over --version. The
    // other options, --list-plans among them, are left to the caller.
    if (!line.error.empty()) {
        err << line.program << ": " << line.error << "\n" << UsageText(line.program);
        return 2;
    }
    if (line.help) {
        out << UsageText(line.program);
        return 0;
    }
    if (line.version) {
        out << VersionText();
        return 0;
    }
    return std::nullopt;
}
