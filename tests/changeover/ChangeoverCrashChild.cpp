// A copy of the program without a window, for the tests that need a second process: one that dies
// the moment the department trigger is off, one that runs a changeover (or holds in the middle of
// it) beside another copy, the next start that repairs, and a second writer of the trigger marker.
// Its output name is the changeover tests' own, so its marker file is the one they look for.
//   changeover_tests die-with-trigger-off <marker folder> <program folder> <department id>
//   changeover_tests run <marker folder> <program folder> <department id> [pause ms]
//   changeover_tests hold <marker folder> <program folder> <department id>
//   changeover_tests repair <marker folder> <program folder>
//   changeover_tests marker-write <marker folder> <prefix> <count>
//   changeover_tests die-in-undo <marker folder> <program folder> <journal>
// "run" waits `pause ms` once the trigger is off, so that a kill lands there more often. "run" and "hold" print each step ("step: ..."), each dialog ("<kind>: <text on one line>") and
// "returned: <0|1>" on standard output as they happen; "hold" prints "holding" once the trigger is
// off and goes on when a line arrives on standard input. Exit codes: 0 done; 2 usage; 3 an
// unexpected dialog (die-with-trigger-off); 4 no such department; 5 the run ended without reaching
// the trigger; 6 an exception (on standard error).
#include "ChangeoverRun.h"
#include "TriggerRepair.h"
#include "LoadingSequence.h"
#include "PathHelpers.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "TriggerMarker.h"
#include "UndoRun.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string OneLine(std::string text)
{
    for (char& ch : text)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return text;
}

// Answers Yes; tells the parent every message.
class PrintingDialogs : public IDialogs {
public:
    explicit PrintingDialogs(bool anyMessageIsUnexpected) : unexpected_(anyMessageIsUnexpected) {}
    int AskYesNo(const std::string& m, const std::string&) override { return Print("AskYesNo", m, mrYes); }
    int ShowInfo(const std::string& m, const std::string&) override { return Print("ShowInfo", m, mrOk); }
    int ShowError(const std::string& m, const std::string&) override { return Print("ShowError", m, mrOk); }
    int ShowWarning(const std::string& m, const std::string&) override { return Print("ShowWarning", m, mrOk); }

private:
    int Print(const char* kind, const std::string& message, int answer)
    {
        if (unexpected_) {
            if (std::string(kind) == "AskYesNo")
                return answer;
            std::cerr << "unexpected dialog: " << message << '\n';
            std::exit(3);
        }
        std::cout << kind << ": " << OneLine(message) << std::endl;
        return answer;
    }
    bool unexpected_;
};

// Every new step, as soon as it starts, so the parent can pick its moment.
class PrintingProgress : public IProgress {
public:
    void Show(const std::string& text, std::int64_t, std::int64_t, bool) override
    {
        if (text == last_)
            return;
        last_ = text;
        std::cout << "step: " << text << std::endl;
    }
    bool CancelRequested() const override { return false; }

private:
    std::string last_;
};

std::chrono::system_clock::time_point AfterTheStartDate()
{
    std::tm date{};
    date.tm_year = 2021 - 1900;
    date.tm_mon = 9;
    date.tm_mday = 1;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&date));
}

int Run(const std::string& mode, const std::string& markerFolder, const std::string& department, int pauseMs)
{
    Connection conx;
    Query q1(conx);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    const LoadResult loaded = LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
    const int node = tree.Find(static_cast<int>(TextToInt(department, 0)), 1);
    if (node < 0) {
        std::cerr << "no department " << department << '\n';
        return 4;
    }
    ToggleNodeTick(tree, store, node);

    const bool dies = mode == "die-with-trigger-off";
    PrintingDialogs dialogs(dies);
    PrintingProgress progress;
    ChangeoverContext context{conx, q1, tree, store, newVID, loaded.fivePercentId, dialogs};
    context.markerFolder = markerFolder;
    context.database = loaded.database;
    context.now = AfterTheStartDate;
    if (!dies) {
        std::cout << "step: loaded" << std::endl;
        context.progress = &progress;
    }
    if (dies) {
        context.afterTriggerOff = [] { std::raise(SIGKILL); };
    } else if (pauseMs > 0) {
        context.afterTriggerOff = [pauseMs] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); };
    } else if (mode == "hold") {
        context.afterTriggerOff = [] {
            std::cout << "holding" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        };
    }
    const bool closes = RunChangeover(context);
    if (dies) {
        std::cerr << "the run ended without reaching the trigger\n";
        return 5;
    }
    std::cout << "returned: " << (closes ? 1 : 0) << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode == "die-with-trigger-off" || mode == "run" || mode == "hold") && (argc == 5 || (mode == "run" && argc == 6))) {
            SetProgramFolder(argv[3]);
            return Run(mode, argv[2], argv[4], argc == 6 ? static_cast<int>(TextToInt(argv[5], 0)) : 0);
        }
        if (mode == "repair" && argc == 4) {
            SetProgramFolder(argv[3]);
            Connection conx;
            Query q1(conx);
            PrintingDialogs dialogs(false);
            RepairTriggerAfterCrash(conx, q1, dialogs, argv[2]);
            std::cout << "repaired" << std::endl;
            return 0;
        }
        if (mode == "die-in-undo" && argc == 5) {
            SetProgramFolder(argv[3]);
            Connection conx;
            Query q1(conx);
            PrintingDialogs dialogs(true);
            UndoContext context{conx, q1, dialogs, argv[4], argv[2]};
            context.afterTriggerOff = [] { std::raise(SIGKILL); };
            RunUndo(context);
            std::cerr << "the undo ended without reaching the trigger\n";
            return 5;
        }
        if (mode == "marker-write" && argc == 5) {
            const TriggerMarker marker(argv[2]);
            for (std::int64_t i = 1; i <= TextToInt(argv[4], 0); ++i)
                marker.Write(std::string(argv[3]) + std::to_string(i));
            return 0;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 6;
    }
    std::cerr << "usage: see the head of ChangeoverCrashChild.cpp\n";
    return 2;
}
