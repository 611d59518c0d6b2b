// A program that dies the moment the department trigger is off, as a killed program would. The
// changeover run tests start it on a back office of their own and look at what it leaves behind.
//   changeover_crash_child <marker folder> <program folder> <department id to tick>
// Exit codes: killed by SIGKILL as planned; anything else says what went wrong.
#include "ChangeoverRun.h"
#include "LoadingSequence.h"
#include "PathHelpers.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"

#include <csignal>
#include <ctime>
#include <iostream>

namespace {

class YesDialogs : public IDialogs {
public:
    int AskYesNo(const std::string&, const std::string&) override { return mrYes; }
    int ShowInfo(const std::string& m, const std::string&) override { return Unexpected(m); }
    int ShowError(const std::string& m, const std::string&) override { return Unexpected(m); }
    int ShowWarning(const std::string& m, const std::string&) override { return Unexpected(m); }

private:
    static int Unexpected(const std::string& message)
    {
        std::cerr << "unexpected dialog: " << message << '\n';
        std::exit(3);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: changeover_crash_child <marker folder> <program folder> <department id>\n";
        return 2;
    }
    try {
        SetProgramFolder(argv[2]);
        Connection conx;
        Query q1(conx);
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        bool v62Plus = false;
        const LoadResult loaded = LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
        const int node = tree.Find(static_cast<int>(TextToInt(argv[3], 0)), 1);
        if (node < 0) {
            std::cerr << "no department " << argv[3] << '\n';
            return 4;
        }
        ToggleNodeTick(tree, store, node);

        YesDialogs dialogs;
        ChangeoverContext context{conx, q1, tree, store, newVID, dialogs};
        context.markerFolder = argv[1];
        context.database = loaded.database;
        context.now = [] {
            std::tm date{};
            date.tm_year = 2021 - 1900;
            date.tm_mon = 9;
            date.tm_mday = 1;
            date.tm_hour = 12;
            date.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&date));
        };
        context.afterTriggerOff = [] { std::raise(SIGKILL); };
        RunChangeover(context);
        std::cerr << "the run ended without reaching the trigger\n";
        return 5;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 6;
    }
}
