#pragma once
// What the main window asks of the database side. The program's real actions hold the
// connection and query; tests give the window a loader of their own.
#include "ChangeoverPlan.h"
#include "DepartmentTree.h"
#include "Dialogs.h"
#include "LoadingSequence.h"
#include "Progress.h"
#include "SelectionStore.h"

class MainWindowActions {
public:
    virtual ~MainWindowActions() = default;
    // The heading over the tree: what sits on the plan's source code ("   5% Departments").
    virtual std::string DepartmentsHeading() const { return ::DepartmentsHeading(BuiltInPlan()); }
    // Before loading: puts right what an interrupted run may have left.
    virtual void RepairTrigger(IDialogs& dialogs) = 0;
    // Builds the tree and fills the store; sets the window's newVID and v62Plus. Shows its steps on `progress`.
    virtual LoadResult Load(DepartmentTree& tree, SelectionStore& store, int& newVID, bool& v62Plus,
                            IProgress& progress) = 0;
    // The changeover run; true when the window should close.
    virtual bool Run(const DepartmentTree& tree, const SelectionStore& store, int newVID, IDialogs& dialogs,
                     IProgress& progress) = 0;
};
