/*
 * Passes the window's requests on to the loading and changeover code and keeps what has to last
 * from one to the next. Load stores the database, the id and the code names it found; Run hands
 * them to RunChangeover in a ChangeoverContext, so Load has to come first. All database work goes
 * through the same conx and q1.
 */
#include "DatabaseActions.h"

#include "ChangeoverRun.h"
#include "LoadingSequence.h"
#include "TerminationSignals.h"

#include <utility>

DatabaseActions::DatabaseActions(std::string markerFolder, ChangeoverPlan plan)
    : q1(conx), markerFolder_(std::move(markerFolder)), plan_(std::move(plan))
{
}

// The leading :: picks the free function; without it the name would find this member, which takes
// no plan.
std::string DatabaseActions::DepartmentsHeading() const { return ::DepartmentsHeading(plan_); }

void DatabaseActions::RepairTrigger(IDialogs& dialogs)
{
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder_);
}

LoadResult DatabaseActions::Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus,
                                 IProgress& progress)
{
    // Cleared before the attempt: if LoadDepartments throws, planChecked_ stays false and Run
    // refuses a plan from a file, even when an earlier load had succeeded.
    database_ = {};
    planChecked_ = false;
    LoadResult result = LoadDepartments(conx, q1, tree, store, newVID, v62Plus, &progress,
                                        ProductQueries::OneForAllNodes, plan_);
    planChecked_ = true;
    database_ = result.database;
    fivePercentId_ = result.fivePercentId;
    sourceCode_ = result.sourceCode;
    targetCode_ = result.targetCode;
    return result;
}

bool DatabaseActions::Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs,
                          IProgress& progress)
{
    // A plan file that did not fit the database moves nothing: its codes were never found.
    if (!plan_.BuiltIn() && !planChecked_) {
        dialogs.ShowError("The changeover plan " + plan_.file +
                              " was not checked against this database, so nothing can be moved.\r\n\r\n"
                              "Please correct the plan and start the program again.",
                          "");
        return false;
    }
    ChangeoverContext context{conx, q1, tree, store, newVID, fivePercentId_, dialogs};
    context.markerFolder = markerFolder_;
    context.database = database_;
    context.plan = plan_;
    context.sourceCodeName = sourceCode_;
    context.targetCodeName = targetCode_;
    // Ctrl+C or kill while the run may still be cancelled ends it as Cancel does.
    CancelledByTermination cancellable(progress);
    // The context holds only the address, so cancellable must live until RunChangeover returns.
    context.progress = &cancellable;
    return RunChangeover(context);
}
