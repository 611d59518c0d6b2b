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

LoadResult DatabaseActions::Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus)
{
    struct Reclaim {
        ~Reclaim() { ReclaimTerminationSignals(); }
    } reclaimAfterLoading; // also when loading fails after connecting
    const LoadResult result = LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
    fivePercentId_ = result.fivePercentId;
    return result;
}

bool DatabaseActions::Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs)
{
    ChangeoverContext context{conx, q1, tree, store, newVID, dialogs};
    context.markerFolder = markerFolder_;
    context.fivePercentId = fivePercentId_;
    return RunChangeover(context);
}
