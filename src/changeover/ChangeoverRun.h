#pragma once
// What "Proceed" does: date gate, confirmation, verified backup, trigger off, every ticked row moved
// to the new VAT code in one transaction, trigger on, report.
#include "Database.h"
#include "DepartmentTree.h"
#include "Dialogs.h"
#include "SelectionStore.h"

#include <chrono>
#include <functional>
#include <string>

struct ChangeoverContext {
    Connection& conx;
    Query& q1;
    const DepartmentTree& tree;
    const SelectionStore& store;
    int newVID;
    IDialogs& dialogs;
    // Where the trigger marker lives; empty: beside the executable.
    std::string markerFolder = {};
    // The local clock; tests pin it.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Tests only: called once the trigger is off and before any row moves, to look at the database
    // or to make the process die there.
    std::function<void()> afterTriggerOff = {};
    // The code moved from: a ticked product moves only while it is still on it.
    int fivePercentId = 0;
};

// Returns true when the program should end (the window closes).
bool RunChangeover(ChangeoverContext& context);

// At start: a marker left by a run that died while the department trigger was off means the
// trigger may still be off. Switches it back on when needed and tells the operator.
void RepairTriggerAfterCrash(Connection& conx, Query& q1, IDialogs& dialogs, const std::string& markerFolder = {});
