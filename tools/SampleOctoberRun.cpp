#include "SampleOctoberRun.h"

#include "DepartmentTrigger.h"
#include "LoadingSequence.h"
#include "SelectionHandling.h"
#include "TickedRowMoves.h"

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
        moved = MoveTickedRows(q1, tree, store, loaded.fivePercentId, newVID, none).counts.products;
        conx.Commit();
    } catch (...) {
        RollbackQuietly(conx, q1);
        SetDepartmentTrigger(conx, q1, true);
        throw;
    }
    SetDepartmentTrigger(conx, q1, true);
    return moved;
}
