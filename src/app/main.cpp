// Start-up: the command line, the shared units' one-time work, the application object, the
// theme, the title, the main window and the message loop; then the shared units' shutdown in
// reverse order.
#include "Application.h"
#include "ApplyCommand.h"
#include "CommandLine.h"
#include "DatabaseActions.h"
#include "DisplayCheck.h"
#include "Log.h"
#include "PathHelpers.h"
#include "PlanFile.h"
#include "ProgramFolder.h"
#include "ProgressWindow.h"
#include "QtDialogs.h"
#include "SharedFolders.h"
#include "TerminationSignals.h"
#include "TfmMain.h"
#include "Theme.h"
#include "UiFont.h"
#include "UndoCommand.h"
#include "UndoRun.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Checks of an installed copy start it offscreen on a sample back office and must know when the
// tree is there: with MERIDEL_EXIT_AFTER_LOAD=1 the program prints how many nodes it loaded and
// ends once the window has loaded them. Not an operator's option, so not on the command line.
bool ExitAfterLoadRequested()
{
    const char* value = std::getenv("MERIDEL_EXIT_AFTER_LOAD");
    return value && std::string(value) == "1";
}

// Installed from the package, the marker goes to the package's state folder, which every operator
// in its group may write; elsewhere beside the executable.
std::string MarkerFolder() { return StateFolderFor(GetExeFileName()); }

// The plans that come with the program: "plans" one folder above the executable, where the
// package installs them (and the build copies them).
std::string ShippedPlansFolder()
{
    const std::string bin = ExtractFilePath(GetExeFileName());
    return ExtractFilePath(bin.substr(0, bin.empty() ? 0 : bin.size() - 1)) + "plans" + PathSeparator;
}

std::string WithoutCarriageReturns(const std::string& text)
{
    std::string plain;
    for (const char ch : text)
        if (ch != '\r')
            plain += ch;
    return plain;
}

int ListShippedPlans()
{
    const auto plans = ListPlans(ShippedPlansFolder());
    std::cout << "Changeover plans that come with the program (" << ShippedPlansFolder() << "):\n";
    if (plans.empty())
        std::cout << "  none\n";
    std::size_t width = 0;
    for (const ShippedPlan& plan : plans)
        width = std::max(width, std::filesystem::path(plan.path).stem().string().size());
    for (const ShippedPlan& plan : plans) {
        const std::string name = std::filesystem::path(plan.path).stem().string();
        std::cout << "  " << name << std::string(width - name.size() + 2, ' ')
                  << (plan.error.empty() ? plan.name : "cannot be read: " + plan.error) << "\n";
    }
    std::cout << "Run one with --plan <name> or --plan <file>. Without --plan the program makes its built-in change: "
              << BuiltInPlan().name << ".\n";
    return 0;
}

// --plan names a file, or a shipped plan by the name --list-plans shows.
std::string PlanPath(const std::string& named)
{
    std::error_code error;
    if (std::filesystem::exists(named, error) || named.find('/') != std::string::npos)
        return named;
    const std::string shipped = ShippedPlansFolder() + named + (named.ends_with(".toml") ? "" : ".toml");
    return std::filesystem::exists(shipped, error) ? shipped : named;
}

// Prints what undo of the journal would do; needs no display.
int DryRunUndo(const std::string& journal)
{
    try {
        Connection conx;
        Query q1(conx);
        return DryRunUndo(conx, q1, journal, std::cout);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}

// Undo of one run: the program's own dialogs ask and tell, without the main window.
int Undo(const std::string& journal)
{
    int exitCode = 1;
    RunGuarded([&] {
        Connection conx;
        Query q1(conx);
        QtDialogs dialogs;
        ProgressWindow window;
        ProgressDialogs shown(dialogs, window);
        CancelledByTermination progress(window);
        UndoContext context{conx, q1, shown, journal, MarkerFolder()};
        context.progress = &progress;
        exitCode = RunUndo(context);
    });
    return exitCode;
}

// --apply and --undo --yes: no display, no Qt; the same workflow as the window.
int RunHeadless(const CommandLine& line, const ChangeoverPlan& plan)
{
    HeadlessOptions options{line.site, line.report, MarkerFolder(), line.yes};
    if (line.apply)
        return ApplyCommand({line.selection, options, plan}).Run(std::cout);
    return UndoCommand({UndoJournal(line), options}).Run();
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before anything else, so --version and --help work without a display.
    const CommandLine line = ParseCommandLine(argc, argv);
    if (const auto answered = AnswerWithoutStarting(line, std::cout, std::cerr))
        return *answered;
    if (line.listPlans)
        return ListShippedPlans();
    // A plan file is read and checked before anything is shown; its codes are checked against
    // the database when the window loads, before anything there changes.
    ChangeoverPlan plan = BuiltInPlan();
    if (!line.plan.empty()) {
        try {
            plan = ReadPlanFile(PlanPath(line.plan));
        } catch (const PlanError& error) {
            std::cerr << WithoutCarriageReturns(error.what()) << "\n";
            return 2;
        }
    }
    if (line.undo && line.dryRun) {
        InitProgramFolder();
        StartLog();
        const int exitCode = DryRunUndo(UndoJournal(line));
        StopLog();
        return exitCode;
    }
    BlockTerminationSignals();
    if (Headless(line)) {
        InitProgramFolder();
        StartLog();
        const int exitCode = RunHeadless(line, plan);
        StopLog();
        return exitCode;
    }
    if (const std::string why = MissingDisplayMessage(); !why.empty()) {
        std::fputs(why.c_str(), stderr);
        return 1;
    }
    InitProgramFolder();
    StartLog();
    int exitCode = 0;
    {
        Application app(argc, argv);
        InstallUiFont();
        ApplyThemeOrReport();
        if (line.undo) {
            CloseWindowsOnTerminationSignals(&app);
            exitCode = Undo(UndoJournal(line));
        } else {
            TfmMain fmMain(std::make_unique<DatabaseActions>(MarkerFolder(), plan));
            CloseWindowsOnTerminationSignals(&app);
            bool loaded = false;
            if (ExitAfterLoadRequested()) {
                QObject::connect(&fmMain, &TfmMain::treeLoaded, &fmMain, [&] {
                    loaded = true;
                    std::cout << "Meridel2020: " << fmMain.tree().Count() << " nodes loaded" << std::endl;
                    // Ends every event loop, a message box's about the tree too; then the usual ending.
                    QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
                });
            }
            fmMain.show(); // loads the tree before it returns
            if (!loaded)
                exitCode = Application::exec();
        }
    }
    StopLog();
    return exitCode;
}
