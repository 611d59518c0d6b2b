#include "DatabaseActions.h"

#include "ChangeoverRun.h"
#include "LoadingSequence.h"

DatabaseActions::DatabaseActions() : q1(conx) {}

void DatabaseActions::RepairTrigger(IDialogs& dialogs)
{
    RepairTriggerAfterCrash(conx, q1, dialogs);
}

LoadResult DatabaseActions::Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus)
{
    return LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
}

bool DatabaseActions::Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs)
{
    ChangeoverContext context{conx, q1, tree, store, newVID, dialogs};
    return RunChangeover(context);
}
