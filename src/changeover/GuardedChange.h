#pragma once
// One path for every change the program makes to a site's VAT codes, whatever the change is (a
// changeover run, an undo, another plan): the database's one-run lock, a verified backup, the
// journal's facts, the trigger off, one transaction with the moves, the journal's rows on disk,
// the commit, its outcome in the journal, the trigger on, the audit line. The database work runs
// beside the progress window; a held row or a busy trigger is named with its holder within seconds.
// What differs between changes is the list of rows and their target codes, and how it is told.
#include "ChangeJournal.h"
#include "Database.h"
#include "Dialogs.h"
#include "Progress.h"
#include "RowChanges.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the change moves, worked out inside its transaction.
struct ChangeList {
    std::vector<RowChange> changes;
    std::vector<JournalRow> leftAlone; // known before the moves to stay as they are: journalled as given
    // VAT code rows the change changed itself (a plan ending its source code's validity): journalled
    // as given, after the rows; the change counts as having changed something.
    std::vector<JournalRow> codeChanges;
};

// How the operator is told of a change; the messages that are the same for every change (a
// trigger that stays off, the lost reply of a commit) are the workflow's own.
struct GuardedTexts {
    std::string auditName;         // "Changeover run"
    std::string cancelled;         // Cancel pressed up to the backup's end
    std::string nothingChanged;    // before the failure's text
    std::string heldRowAdvice;     // after the held row and its holder
    std::string busyTriggerAdvice; // after the program that is switching the trigger
};

enum class GuardedEnd {
    NotStarted,     // another run holds the lock, or the change was refused under it: told
    BackupFailed,   // not told: the caller says so
    Cancelled,      // told
    NothingChanged, // the trigger was busy, a row held, or a statement failed: told, rolled back
    Committed,
    OutcomeUnknown, // the commit's reply was lost: told
};

struct GuardedResult {
    GuardedEnd end = GuardedEnd::NotStarted;
    std::string backupFile;
    std::string journal;
    std::vector<JournalRow> rows; // as journalled
    int moved[ProductLevel + 1] = {0, 0, 0, 0}; // rows moved, by LevelAt level
    bool triggerStillOff = false;
    bool heldByAnother = false; // NothingChanged because another program held a row or the trigger
};

struct GuardedChange {
    GuardedTexts texts;
    // The journal's kind and codes; the workflow adds the moment, machine, user, database and backup.
    JournalFacts facts;
    // Under the lock, before the backup: why the change may not be made after all; empty: it may.
    std::function<std::string()> refusedUnderLock = {};
    // In the change's transaction with the trigger off: what moves.
    std::function<ChangeList(Query& q1, IProgress& progress)> plan;
    // The descriptions the operator knows rows by, for a held row met before the plan was made;
    // none: those of the plan's changes.
    std::function<std::string(int level, std::int64_t id)> descriptions = {};
    // A change as its journal lists it, given what became of it; none: it is not listed.
    std::function<std::optional<JournalRow>(const RowChange&, const RowChangeOutcome&)> journalRow;
    // The audit line's middle part (", new VAT code 12, departments 1, ..."), from what was moved.
    std::function<std::string(const GuardedResult&)> auditCounts;
    // Once committed and journalled (undo notes it on the run's journal); a failure is logged.
    std::function<void(const GuardedResult&, const JournalFacts&)> afterCommit = {};
};

// Where the change is made.
struct GuardedSite {
    Connection& conx;
    Query& q1;
    IDialogs& dialogs;
    IProgress* progress = nullptr; // none: nothing is shown and nothing is cancelled
    std::string markerFolder;      // where the trigger marker lives; empty: beside the executable
    std::string localPath;         // the database file as the backup library takes it
    // Tests only: called once the trigger is off, before any row moves.
    std::function<void()> afterTriggerOff = {};
    // Tests only: commits the change's transaction (a test loses the reply).
    std::function<void(Connection&)> commit = {};
};

// Runs the change and tells the operator every outcome but success and a failed backup.
GuardedResult RunGuardedChange(GuardedSite& site, const GuardedChange& change);

// "created 2021-10-01 09:30:15.1234": the database as it names itself; empty when it does not say.
std::string DatabaseIdentity(Query& q1);
