#include "ChangeoverRun.h"

#include "Backup.h"
#include "BackOfficeConnection.h"
#include "LocalClock.h"
#include "Log.h"
#include "OrvixReg.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "ChangeJournal.h"
#include "DepartmentTrigger.h"
#include "TickedRowMoves.h"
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

void Audit(const std::string& backupFile, const std::string& journal, const ChangeoverContext& c, const MoveCounts& counts,
           const std::string& outcome)
{
    debugLog(OneLine("Changeover run: backup " + backupFile + (journal.empty() ? "" : ", journal " + journal) + ", new VAT code " + IntToText(c.newVID) + ", departments " +
                     IntToText(counts.departments[0]) + ", sub-departments " + IntToText(counts.departments[1]) +
                     ", third-level departments " + IntToText(counts.departments[2]) + ", products " +
                     IntToText(counts.products) + ": " + outcome),
             0, "");
}

bool DateGateClosed(const ChangeoverContext& c)
{
    return BeforeStartDate(c.now()) && readRegInteger("Tarnwell", "", 0) < 1;
}

// What the updates came to; the trigger is the caller's.
struct MoveResult {
    MoveCounts counts;
    bool moved = false;
    std::string failure;      // why nothing was changed
    std::string triggerFailure; // why the trigger is still off

    std::string Outcome() const
    {
        std::string outcome = moved ? "done" : "failed, nothing changed: " + failure;
        if (!triggerFailure.empty())
            outcome += "; trigger still inactive";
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
        c.conx.StartTransaction();
        const TickedRows moved = MoveTickedRows(c.q1, c.tree, c.store, c.fivePercentId, c.newVID);
        WriteJournal(journal, facts, moved.rows);
        journalWritten = true;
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
        result.counts = {};
        RollbackQuietly(c.conx, c.q1);
        NoteRolledBack(journal, facts, journalWritten, result.failure);
    }
    return result;
}

// Tells the operator how the run ended; true when the program should end.
bool Report(IDialogs& dialogs, const MoveResult& result)
{
    if (!result.moved)
        dialogs.ShowError(NothingChangedMessage + result.failure, "");
    if (!result.triggerFailure.empty())
        dialogs.ShowError(TriggerStillOffMessage(result.triggerFailure), "");
    if (!result.moved || !result.triggerFailure.empty())
        return false;
    dialogs.ShowInfo(DoneMessage, "");
    return true;
}

} // namespace

bool RunChangeover(ChangeoverContext& c)
{
    ReadSetup(c.q1);

    if (DateGateClosed(c)) {
        c.dialogs.ShowError(DateGateMessage, "");
        return false;
    }

    if (c.dialogs.AskYesNo(ConfirmMessage, "") != mrYes)
        return false;

    std::string backupFile;
    if (!TakeStandardBackup(backupFile, c.dialogs)) {
        Audit(backupFile, {}, c, {}, "backup failed, nothing changed");
        c.dialogs.ShowInfo(BackupFailedMessage, "");
        return true;
    }

    const std::string journal = JournalPathFor(backupFile);
    JournalFacts facts = FactsOfNow("changeover");
    facts.database = c.conx.Database();
    facts.backupFile = backupFile;
    facts.fivePercentId = IntToText(c.fivePercentId);
    facts.newVID = IntToText(c.newVID);

    MoveResult result;
    {
        // Nothing has changed yet: a failure to switch the trigger off ends the run with it on.
        const TriggerMarker marker(c.markerFolder);
        std::optional<DepartmentTriggerOff> triggerOff;
        try {
            triggerOff.emplace(c.conx, c.q1, marker, DatabaseFromSettings(true));
        } catch (const TriggerSwitchFailed& error) {
            Audit(backupFile, journal, c, {},
                  std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what());
            throw;
        } catch (...) {
            Audit(backupFile, journal, c, {}, "stopped, nothing changed: " + CurrentError());
            throw;
        }

        result = MoveInOneTransaction(c, journal, facts);

        // Whatever happened above, the trigger goes back on.
        result.triggerFailure = triggerOff->SwitchOn();
        if (!result.triggerFailure.empty())
            debugLog(OneLine("The department trigger TAU_DEPT is still inactive: " + result.triggerFailure), 0, "");
    }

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
    const std::string database = DatabaseFromSettings(true);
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
    const bool inactive = DepartmentTriggerInactive(q1);
    if (inactive)
        SetDepartmentTrigger(conx, q1, true);
    marker.Remove(database);
    const std::string what = inactive ? "The department trigger TAU_DEPT was still switched off and has now been switched on again."
                                      : "The department trigger TAU_DEPT is switched on.";
    debugLog("An earlier changeover run was interrupted. " + what, 0, "");
    const std::string elsewhere = others.empty() ? std::string()
                                                 : "\r\n\r\nIt may also still be switched off in:" + others +
                                                       "\r\nStart this program on that database to check it.";
    dialogs.ShowWarning("An earlier changeover run was interrupted.\r\n" + what +
                            "\r\n\r\nPlease check the VAT codes of your departments and products before you proceed." +
                            elsewhere,
                        "");
}
