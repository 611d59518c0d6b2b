/*
 * Drives the program's own loading, ticking and row-change functions in sequence, without a user:
 * loading fills the tree and the selection store and sets the new code's id, from which the change
 * list is built and applied.
 */
#include "SampleOctoberRun.h"

#include "BackOfficeConnection.h"
#include "ChangeoverRun.h"
#include "DepartmentTrigger.h"
#include "GuardedChange.h"
#include "LoadingSequence.h"
#include "SelectionHandling.h"

long ApplyOctober2021Run(Connection& conx)
{
    Query q1(conx);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    const LoadResult loaded = LoadDepartmentsOn(conx, q1, tree, store, newVID, v62Plus);
    for (const int node : tree.TopLevel())
        ToggleNodeTick(tree, store, node);
    SetDepartmentTrigger(conx, q1, false);
    long moved = 0;
    try {
        conx.StartTransaction();
        NoProgress none;
        const ChangeList list = TickedChanges(tree, store, loaded.fivePercentId, newVID);
        const auto outcomes = ApplyRowChanges(q1, list.changes, none);
        // Outcomes are matched to changes by index, and department rows are left out: 3
        // departments and 40 products moved give 40.
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            moved += list.changes[i].level == ProductLevel && outcomes[i].moved ? 1 : 0;
        conx.Commit();
    } catch (...) {
        RollbackQuietly(conx, q1);
        SetDepartmentTrigger(conx, q1, true);
        throw;
    }
    SetDepartmentTrigger(conx, q1, true);
    return moved;
}
