#include "ChangeoverRun.h"

#include "BackOfficeConnection.h"
#include "ChangeJournal.h"
#include "BackupStep.h"
#include "ChangeoverLock.h"
#include "LocalClock.h"
#include "Log.h"
#include "OrvixReg.h"
#include "ProgressRelay.h"
#include "RowsInUse.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "DepartmentTrigger.h"
#include "TickedRowMoves.h"
#include "TransactionHolder.h"
#include "TriggerMarker.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

namespace {

const char* const DateGateMessage = "This tool can only be run from 00:00:00 on 01 Oct 2021";
const char* const ConfirmMessage = "All checked departments and all checked products\r\n"
                                   "will change sales/purchases VAT from 5% to 12.5%.\r\n\r\n"
                                   "Do you wish to proceed?";
const char* const BackupFailedMessage = "Backup failed";
const std::string NothingChangedMessage = "No department or product was changed.\r\n\r\n";
const char* const CancelledMessage = "The changeover was cancelled.\r\n\r\nNo department or product was changed.";
const char* const DoneMessage = "Done.\r\n\r\nPlease check that the your vat rates are now correct\r\n"
                                "then check your wholesaler VAT rates\r\n"
                                "and then send full product file to the till";

bool BeforeStartDate(std::chrono::system_clock::time_point now)
{
    const std::tm local = LocalTimeOf(std::chrono::system_clock::to_time_t(now));
    return local.tm_year + 1900 < 2021 || (local.tm_year + 1900 == 2021 && local.tm_mon + 1 < 10);
}

void ReadSetup(Query& q1)
{
    q1.Close();
    q1.SetSQL("select * from TBL_SETUP");
    q1.Open();
    (void)q1.FieldInt("STX"); // not used; a database without it is not one this tool may change
    q1.Close();
}

IProgress& ProgressOf(const ChangeoverContext& c)
{
    static NoProgress none;
    return c.progress ? *c.progress : none;
}

void Audit(const std::string& backupFile, const std::string& journal, const ChangeoverContext& c, const MoveCounts& counts,
           const std::string& outcome)
{
    debugLog(OneLine("Changeover run: backup " + backupFile + (journal.empty() ? "" : ", journal " + journal) +
                     ", new VAT code " + IntToText(c.newVID) + ", departments " +
                     IntToText(counts.departments[0]) + ", sub-departments " + IntToText(counts.departments[1]) +
                     ", third-level departments " + IntToText(counts.departments[2]) + ", products " +
                     IntToText(counts.products) + ": " + outcome),
             0, "");
}

std::string TriggerStillOffMessage(const TriggerOnOutcome& on)
{
    return ::TriggerStillOffMessage(on.triggerBusy ? std::string("Another program was changing the trigger at the same moment.")
                                                 : on.triggerFailure);
}

std::string NoteNotRemovedMessage(const std::string& markerPath, const std::string& why)
{
    return "The department trigger TAU_DEPT is switched on again, but the note that it was off could not be "
           "removed:\r\n" +
           markerPath + "\r\n" + why +
           "\r\n\r\nThe next start of this program will find the trigger on and remove the note.";
}

std::string TriggerBusyMessage(Connection& conx, const TriggerSwitchFailed& error)
{
    const auto holder = FindTransactionHolder(conx, error.HoldingTransaction());
    const std::string who = !holder ? std::string("the database does not say which program")
                            : !holder->changeoverRun.empty() ? "a changeover run from " + holder->changeoverRun
                                                             : HolderText(*holder);
    std::string text = "The department trigger TAU_DEPT cannot be switched off right now: another program is changing "
                       "it:\r\n" +
                       who +
                       ".\r\n\r\nNo department or product was changed.\r\n"
                       "Press Proceed to try again once that program has finished.";
    if (error.NoteKept())
        text += "\r\n\r\nIts state could not be read back; the next start of this program checks it.";
    return text;
}

bool DateGateClosed(const ChangeoverContext& c)
{
    return BeforeStartDate(c.now()) && readRegInteger("Tarnwell", "", 0) < 1;
}

// The backup and the marker name the database the connection has open, never a fresh read of the
// settings: they may have been changed since the window loaded.
void RequireConnectionsDatabase(const ChangeoverContext& c)
{
    if (c.database.serverPath != c.conx.Database())
        throw std::runtime_error("The changeover was not started: the connection is open on " + c.conx.Database() +
                                 ", not on " + c.database.serverPath + ".");
}

// What the updates came to; the trigger is the caller's.
struct MoveResult {
    MoveCounts counts;
    bool moved = false;
    std::string failure;      // why nothing was changed
    std::string inUse;        // ... when it was a row another program holds: which, and who, in plain words
    std::string triggerBusy;  // the trigger could not go off for another program: what the operator is told
    TriggerOnOutcome triggerOn;
    std::string markerPath;

    std::string Outcome() const
    {
        std::string outcome = moved ? "done" : "failed, nothing changed: " + failure;
        if (!triggerOn.triggerFailure.empty())
            outcome += "; trigger still inactive";
        else if (!triggerOn.noteFailure.empty())
            outcome += "; the note of the trigger could not be removed";
        return outcome;
    }
};

// Every ticked row in one transaction: committed when all succeed, rolled back otherwise. The
// journal lists every row before the commit and says afterwards how it ended.
MoveResult MoveInOneTransaction(ChangeoverContext& c, const std::string& journal, const JournalFacts& facts)
{
    MoveResult result;
    bool journalWritten = false;
    try {
        if (c.afterTriggerOff)
            c.afterTriggerOff();
        c.conx.StartTransaction(RunTransactionOptions());
        const TickedRows moved = MoveTickedRows(c.q1, c.tree, c.store, c.fivePercentId, c.newVID, ProgressOf(c));
        ProgressOf(c).Show("Writing the journal", 0, 0, false);
        WriteJournal(journal, facts, moved.rows);
        journalWritten = true;
        ProgressOf(c).Show("Saving the changes", 0, 0, false);
        c.conx.Commit();
        result.counts = moved.counts;
        result.moved = true;
        const bool anyMoved = std::any_of(moved.rows.begin(), moved.rows.end(), [](const JournalRow& r) { return r.Moved(); });
        FinishJournal(journal, anyMoved ? OutcomeCommitted : OutcomeNothingChanged);
    } catch (...) {
        if (result.moved) {
            // Committed: only the journal's last line is missing, and undo will refuse it.
            debugLog(OneLine("The journal " + journal + " lacks its outcome: " + CurrentError()), 0, "");
            return result;
        }
        result.failure = CurrentError();
        const std::optional<RowInUse> inUse = RowInUseOf(c.q1); // before q1 runs anything else
        result.counts = {};
        RollbackQuietly(c.conx, c.q1);
        NoteRolledBack(journal, facts, journalWritten, inUse ? "a row was in use by another program: " + result.failure
                                                             : result.failure);
        if (inUse)
            result.inUse = DescribeRowInUse(c.conx, c.tree, c.store, *inUse);
    }
    return result;
}

// Nothing has changed yet when it starts: a failure to switch the trigger off ends the run with it
// on. From here on there is no Cancel. Whatever happens to the moves, the trigger goes back on.
MoveResult MoveWithTriggerOff(ChangeoverContext& c, const std::string& backupFile, const std::string& journal,
                              const JournalFacts& facts)
{
    MoveResult result;
    ProgressOf(c).Show("Switching the department trigger off", 0, 0, false);
    const TriggerMarker marker(c.markerFolder);
    std::optional<DepartmentTriggerOff> triggerOff;
    try {
        triggerOff.emplace(c.conx, c.q1, marker, c.conx.Database());
    } catch (const TriggerSwitchFailed& error) {
        Audit(backupFile, journal, c, {},
              std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what());
        if (!error.Busy())
            throw;
        result.triggerBusy = TriggerBusyMessage(c.conx, error);
        return result;
    } catch (...) {
        Audit(backupFile, journal, c, {}, "stopped, nothing changed: " + CurrentError());
        throw;
    }

    result = MoveInOneTransaction(c, journal, facts);
    result.markerPath = marker.Path();

    ProgressOf(c).Show("Switching the department trigger on", 0, 0, false);
    result.triggerOn = triggerOff->SwitchOn();
    if (!result.triggerOn.triggerFailure.empty())
        debugLog(OneLine("The department trigger TAU_DEPT is still inactive: " + result.triggerOn.triggerFailure), 0, "");
    if (!result.triggerOn.noteFailure.empty())
        debugLog(OneLine("The note of the department trigger could not be removed: " + result.triggerOn.noteFailure), 0, "");
    return result;
}

// Tells the operator how the run ended; true when the program should end.
bool Report(IDialogs& dialogs, const MoveResult& result)
{
    if (!result.moved && !result.inUse.empty())
        dialogs.ShowWarning(RowInUseMessage(result.inUse), "");
    else if (!result.moved)
        dialogs.ShowError(NothingChangedMessage + result.failure, "");
    if (!result.triggerOn.triggerFailure.empty())
        dialogs.ShowError(TriggerStillOffMessage(result.triggerOn), "");
    else if (!result.triggerOn.noteFailure.empty())
        dialogs.ShowWarning(NoteNotRemovedMessage(result.markerPath, result.triggerOn.noteFailure), "");
    if (!result.moved || !result.triggerOn.triggerFailure.empty())
        return false;
    dialogs.ShowInfo(DoneMessage, "");
    return true;
}

} // namespace

bool RunChangeover(ChangeoverContext& c)
{
    ChangeoverSummary unused;
    ChangeoverSummary& summary = c.summary ? *c.summary : unused;
    summary = {};
    ReadSetup(c.q1);

    if (DateGateClosed(c)) {
        c.dialogs.ShowError(DateGateMessage, "");
        return false;
    }

    if (c.dialogs.AskYesNo(ConfirmMessage, "") != mrYes)
        return false;

    RequireConnectionsDatabase(c);
    IProgress& progress = ProgressOf(c);
    progress.Show("Checking that no other changeover is running", 0, 0, true);
    const ChangeoverLock lock(c.conx);
    if (!lock.Held()) {
        Audit("(none)", {}, c, {}, "not started: " + lock.Refusal());
        c.dialogs.ShowWarning(lock.Refusal(), "");
        return false;
    }

    std::string backupFile;
    summary.end = RunEnd::Failed;
    if (!TakeBackupWithProgress(c.database.localPath, c.dialogs, progress, backupFile)) {
        Audit(backupFile, {}, c, {}, "backup failed, nothing changed");
        c.dialogs.ShowInfo(BackupFailedMessage, "");
        return true;
    }
    summary.backupFile = backupFile;
    if (progress.CancelRequested()) {
        Audit(backupFile, {}, c, {}, "cancelled after the backup, nothing changed");
        c.dialogs.ShowInfo(CancelledMessage, "");
        return false;
    }

    const std::string journal = JournalPathFor(backupFile);
    JournalFacts facts = FactsOfNow("changeover");
    facts.database = c.conx.Database();
    facts.backupFile = backupFile;
    facts.fivePercentId = IntToText(c.fivePercentId);
    facts.newVID = IntToText(c.newVID);

    // The database work runs beside the progress window: a statement may wait seconds for a row
    // another program holds, and the window must stay painted meanwhile.
    const MoveResult result = RunBesideProgress(progress, [&](IProgress& relay) {
        ChangeoverContext onItsThread = c;
        onItsThread.progress = &relay;
        return MoveWithTriggerOff(onItsThread, backupFile, journal, facts);
    });
    if (!result.triggerBusy.empty()) {
        summary.end = RunEnd::RowInUse;
        c.dialogs.ShowWarning(result.triggerBusy, "");
        return false;
    }
    summary.journal = journal;
    summary.counts = result.counts;
    summary.end = !result.triggerOn.triggerFailure.empty() ? RunEnd::TriggerLeftOff
                  : result.moved                         ? RunEnd::Done
                  : !result.inUse.empty()                ? RunEnd::RowInUse
                                                         : RunEnd::Failed;

    Audit(backupFile, journal, c, result.counts, result.Outcome());
    return Report(c.dialogs, result);
}

void RepairTriggerAfterCrash(Connection& conx, Query& q1, IDialogs& dialogs, const std::string& markerFolder)
{
    const TriggerMarker marker(markerFolder);
    if (!marker.Exists())
        return;
    if (!conx.Connected())
        ConnectToBackOffice(conx);
    const std::string database = conx.Database();
    std::string others;
    for (const std::string& other : marker.Databases())
        if (other != database)
            others += "\r\n" + other;
    if (!marker.Holds(database)) {
        dialogs.ShowWarning("An earlier changeover run was interrupted while the department trigger TAU_DEPT was "
                            "switched off in a database which is not the one in use now (" +
                                database + "):" + others +
                                "\r\nPlease make sure that trigger is active there.\r\n\r\nThe note of it is kept in\r\n" +
                                marker.Path(),
                            "");
        return;
    }
    // A copy of this program beside this one may be in the middle of a run on this database, with
    // the trigger off on purpose: that run switches it on itself. The lock of a run that died a
    // moment ago is only let go once the server has noticed: it is given a few seconds.
    const ChangeoverLock lock(conx, RunLockTimeoutSeconds);
    if (lock.HeldByAnotherRun()) {
        debugLog(OneLine("The department trigger TAU_DEPT is left to the changeover running on this database: " +
                         lock.Refusal()),
                 0, "");
        return;
    }
    const bool inactive = DepartmentTriggerInactive(q1);
    if (inactive)
        SetDepartmentTrigger(conx, q1, true);
    std::string noteKept;
    try {
        marker.Remove(database);
    } catch (...) {
        noteKept = "\r\n\r\nIts note could not be removed: " + CurrentError();
    }
    const std::string what = inactive ? "The department trigger TAU_DEPT was still switched off and has now been switched on again."
                                      : "The department trigger TAU_DEPT is switched on.";
    debugLog("An earlier changeover run was interrupted. " + what, 0, "");
    const std::string elsewhere = others.empty() ? std::string()
                                                 : "\r\n\r\nIt may also still be switched off in:" + others +
                                                       "\r\nStart this program on that database to check it.";
    dialogs.ShowWarning("An earlier changeover run was interrupted.\r\n" + what +
                            "\r\n\r\nPlease check the VAT codes of your departments and products before you proceed." +
                            elsewhere + noteKept,
                        "");
}
