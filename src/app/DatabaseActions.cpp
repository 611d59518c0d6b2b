#include "DatabaseActions.h"

#include "ChangeoverRun.h"
#include "LoadingSequence.h"
#include "TerminationSignals.h"

#include <utility>

DatabaseActions::DatabaseActions(std::string markerFolder) : q1(conx), markerFolder_(std::move(markerFolder)) {}

void DatabaseActions::RepairTrigger(IDialogs& dialogs)
{
    RepairTriggerAfterCrash(conx, q1, dialogs, markerFolder_);
}

LoadResult DatabaseActions::Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus,
                                 IProgress& progress)
{
    database_ = {};
    LoadResult result = LoadDepartments(conx, q1, tree, store, newVID, v62Plus, &progress);
    database_ = result.database;
    fivePercentId_ = result.fivePercentId;
    return result;
}

bool DatabaseActions::Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs,
                          IProgress& progress)
{
    ChangeoverContext context{conx, q1, tree, store, newVID, fivePercentId_, dialogs};
    context.markerFolder = markerFolder_;
    context.database = database_;
    // Ctrl+C or kill while the run may still be cancelled ends it as Cancel does.
    CancelledByTermination cancellable(progress);
    context.progress = &cancellable;
    return RunChangeover(context);
}
