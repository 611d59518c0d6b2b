/*
 * Drives the same DatabaseActions a window would, with dialogs that print their message and answer
 * themselves. RunHeadless repairs, loads the tree and store, ticks the first top-level department
 * and runs the changeover, then turns the outcome into an exit code. The order is fixed: Run takes
 * the tree, store and newVID that Load filled in.
 */
#include "HeadlessRun.h"

#include "DatabaseActions.h"
#include "SelectionHandling.h"

#include <cstdlib>
#include <iostream>

namespace {

std::string OnOneLine(std::string text)
{
    for (char& ch : text)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return text;
}

// A yes/no question is answered mrYes, so the run goes ahead at each confirmation; the other kinds
// get mrOk. Captions are dropped.
class PrintedDialogs : public IDialogs {
public:
    int AskYesNo(const std::string& m, const std::string&) override { return Print("AskYesNo", m, mrYes); }
    int ShowInfo(const std::string& m, const std::string&) override { return Print("ShowInfo", m, mrOk); }
    int ShowError(const std::string& m, const std::string&) override { return Print("ShowError", m, mrOk); }
    int ShowWarning(const std::string& m, const std::string&) override { return Print("ShowWarning", m, mrOk); }

private:
    static int Print(const char* kind, const std::string& message, int answer)
    {
        std::cout << kind << ": " << OnOneLine(message) << std::endl;
        return answer;
    }
};

} // namespace

bool HeadlessRunRequested()
{
    const char* value = std::getenv("MERIDEL_HEADLESS_RUN");
    // An unset variable gives null, which must be tested before the string is built.
    return value && std::string(value) == "1";
}

int RunHeadless(const std::string& markerFolder)
{
    PrintedDialogs dialogs;
    NoProgress progress;
    try {
        DatabaseActions actions(markerFolder);
        actions.RepairTrigger(dialogs);
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        bool v62Plus = false;
        actions.Load(tree, store, newVID, v62Plus, progress);
        // front() below needs at least one element, so an empty tree ends here.
        if (tree.TopLevel().empty()) {
            std::cout << "No department to tick." << std::endl;
            return 1;
        }
        ToggleNodeTick(tree, store, tree.TopLevel().front());
        return actions.Run(tree, store, newVID, dialogs, progress) ? 0 : 1;
    } catch (const std::exception& error) {
        // As the window's top level would show it.
        dialogs.ShowError(error.what(), "");
        return 1;
    }
}
