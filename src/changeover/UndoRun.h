#pragma once
// Undo of one changeover run from its journal: every row the run moved goes back to the codes it
// had, if it still holds the code the run gave it. Rows changed since are left alone and listed.
#include "ChangeJournal.h"
#include "Database.h"
#include "Dialogs.h"
#include "GuardedChange.h"
#include "Progress.h"
#include "RowChanges.h"

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// The journal cannot be undone; the message says why.
class UndoRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the journal and checks that it is a complete, committed changeover of `database` that was
// not undone yet and names the codes it moved between. Throws UndoRefused otherwise.
JournalContents ReadJournalForUndo(const std::string& journalPath, const std::string& database);

// Checks that the database `q1` is connected to is the one the journal was written on, as the
// database names itself. Throws UndoRefused otherwise.
void RequireJournalsDatabase(Query& q1, const JournalContents& journal, const std::string& journalPath);

struct UndoPlan {
    std::vector<JournalRow> restore;    // as journalled: old codes are what they go back to
    std::vector<JournalRow> leftAlone;  // changed since: `action` says to what
};

// Compares every moved row of the journal with the database now, in q1's transaction. With
// RowLocks::Take, the rows are locked as they are read.
UndoPlan PlanUndo(Query& q1, const JournalContents& journal, RowLocks locks);

// What undo would do, for the question and for the dry run.
std::string DescribeUndo(const JournalContents& journal, const UndoPlan& plan, bool everyRow);

struct UndoContext {
    Connection& conx;
    Query& q1;
    IDialogs& dialogs;
    std::string journalPath;
    // Where the trigger marker lives; empty: beside the executable.
    std::string markerFolder = {};
    // Tests only: called once the trigger is off.
    std::function<void()> afterTriggerOff = {};
    // Where the steps are shown; none: nothing is shown and nothing is cancelled.
    IProgress* progress = nullptr;
    // Tests only: commits the undo's transaction (a test loses the reply).
    std::function<void(Connection&)> commit = {};
    // Filled once the undo reaches the guarded change (past its checks and the question), for a
    // caller without a window.
    GuardedResult* result = nullptr;
};

// Connects through the settings, asks, backs up, and restores in one transaction with the trigger
// off. Every outcome is told through the dialogs; returns the exit code (0 when restored).
int RunUndo(UndoContext& context);

// Prints what undo would do and changes nothing; returns the exit code.
int DryRunUndo(Connection& conx, Query& q1, const std::string& journalPath, std::ostream& out);
