#pragma once
// What "Proceed" does: date gate, confirmation, the database's one-run lock, verified backup,
// trigger off, every ticked row moved to the new VAT code in one transaction, trigger on, report.
#include "BackOfficeConnection.h"
#include "ChangeoverPlan.h"
#include "Database.h"
#include "DepartmentTree.h"
#include "Dialogs.h"
#include "GuardedChange.h"
#include "Progress.h"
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
    // The code moved from: a ticked product moves only while it is still on it. No default: a
    // context made without it would move nothing and say so only in the journal.
    int fivePercentId;
    IDialogs& dialogs;
    // Where the trigger marker lives; empty: beside the executable.
    std::string markerFolder = {};
    // The local clock; tests pin it.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Tests only: called once the trigger is off and before any row moves, to look at the database
    // or to make the process die there.
    std::function<void()> afterTriggerOff = {};
    // The database `conx` was opened on, as loading read it from the settings: the backup is taken
    // of its local path. It must be the connection's own database.
    BackOfficeDatabase database = {};
    // Where the steps are shown; none: nothing is shown and nothing is cancelled.
    IProgress* progress = nullptr;
    // Tests only: commits the run's transaction (a test loses the reply).
    std::function<void(Connection&)> commit = {};
    // The change made: its start moment, its texts, whether the source code's validity ends.
    // `newVID` and `fivePercentId` are its two codes as loading found them.
    ChangeoverPlan plan = BuiltInPlan();
    // A plan file's two codes as the journal names them (loading describes them).
    std::string sourceCodeName = {};
    std::string targetCodeName = {};
    // Filled once the run reaches the guarded change (past the date gate and the question), for a
    // caller without a window; the dialogs tell an operator the same.
    GuardedResult* result = nullptr;
};

struct ChangeList;
// What a run moves: every ticked node's own row in tree order, whatever code it is on; then every
// ticked product once, however many nodes list it, in id order, and only while it is still on the
// code moved from.
ChangeList TickedChanges(const DepartmentTree& tree, const SelectionStore& store, int fivePercentId, int newVID);

// Returns true when the program should end (the window closes).
bool RunChangeover(ChangeoverContext& context);
