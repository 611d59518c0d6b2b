/*
 * Carries out one planned change to the database between a backup and a journal, so that it can be
 * checked or undone afterwards. RunGuardedChange takes the changeover lock, makes the backup and
 * then hands the database work to a second thread, which switches the department trigger off,
 * moves the rows in one transaction and switches the trigger on again. That thread shows no
 * dialogs: it collects what happened in a Work, from which the calling thread writes the audit
 * line, fills the result and tells the operator. The journal's rows are written before the commit
 * and its outcome after it.
 */
#include "GuardedChange.h"

#include "BackOfficeConnection.h"
#include "BackupStep.h"
#include "ChangeoverLock.h"
#include "CurrentError.h"
#include "DepartmentTrigger.h"
#include "Log.h"
#include "ProgressRelay.h"
#include "RowsInUse.h"
#include "RunTransaction.h"
#include "TextHelpers.h"
#include "TransactionHolder.h"
#include "TriggerMarker.h"

#include <exception>
#include <unordered_map>

namespace {

std::string NoteNotRemovedMessage(const std::string& markerPath, const std::string& why)
{
    return "The department trigger TAU_DEPT is switched on again, but the note that it was off could not be "
           "removed:\r\n" +
           markerPath + "\r\n" + why +
           "\r\n\r\nThe next start of this program will find the trigger on and remove the note.";
}

std::string TriggerStillOff(const TriggerOnOutcome& on)
{
    // A busy trigger gets a plain sentence in place of the database's own error text.
    return TriggerStillOffMessage(on.triggerBusy ? std::string("Another program was changing the trigger at the same moment.")
                                               : on.triggerFailure);
}

std::string TriggerBusyMessage(Connection& conx, const TriggerSwitchFailed& error, const std::string& advice)
{
    // The holder may be unknown, another changeover run or some other program, and each case gets
    // its own wording. The advice is joined on directly, so it must bring its own leading line
    // breaks.
    const auto holder = FindTransactionHolder(conx, error.HoldingTransaction());
    const std::string who = !holder ? std::string("the database does not say which program")
                            : !holder->changeoverRun.empty() ? "a changeover run from " + holder->changeoverRun
                                                             : HolderText(*holder);
    std::string text = "The department trigger TAU_DEPT cannot be switched off right now: another program is changing "
                       "it:\r\n" +
                       who + advice;
    if (error.NoteKept())
        text += "\r\n\r\nIts state could not be read back; the next start of this program checks it.";
    return text;
}

std::string OutcomeUnknownMessage(const std::string& why, const std::string& backupFile, const std::string& journal)
{
    return "The database did not confirm the changes: the connection broke as they were saved.\r\n" + why +
           "\r\n\r\nThey may or may not have been saved. Compare the database with the backup taken before:\r\n" +
           backupFile + "\r\n\r\nThe journal says the same:\r\n" + journal;
}

std::string OutcomeNotWrittenMessage(const std::string& journal, const std::string& why)
{
    return "The changes are saved, but their journal could not be finished:\r\n" + journal + "\r\n" + why +
           "\r\n\r\nUntil its last line reads \"Outcome,committed\" this change cannot be undone from it.";
}

// What the database work on its own thread came to.
struct Work {
    std::string stopped;       // the trigger never went off: the audit's outcome
    std::string triggerBusy;   // ... because another program was switching it: what the operator is told
    bool committed = false;
    bool unknown = false;      // the commit's reply was lost
    std::string failure;       // rolled back: why
    std::string heldRow;       // ... when a row was held: which, and who, in plain words
    std::string outcomeNotWritten;
    std::vector<JournalRow> rows;
    int moved[ProductLevel + 1] = {0, 0, 0, 0};
    bool codesChanged = false; // a VAT code row changed beside the moves
    TriggerOnOutcome triggerOn;
    std::string markerPath;
};

// The descriptions the operator knows the rows by, found by level and id.
class DescriptionIndex {
public:
    explicit DescriptionIndex(const ChangeList& list)
    {
        // The level is used as an array index unchecked, so each change must carry 0 to
        // ProductLevel. When an id occurs twice on a level, emplace keeps the first description.
        for (const RowChange& change : list.changes)
            byLevel_[change.level].emplace(change.id, change.description);
    }
    std::string operator()(int level, std::int64_t id) const
    {
        // An unknown level or id gives an empty text, so the lookup can be asked about rows
        // outside the list.
        if (level < 0 || level > ProductLevel)
            return {};
        const auto found = byLevel_[level].find(id);
        return found == byLevel_[level].end() ? std::string() : found->second;
    }

private:
    std::unordered_map<std::int64_t, std::string> byLevel_[ProductLevel + 1];
};

void Commit(GuardedSite& s)
{
    // A commit supplied by the site replaces the connection's own.
    if (s.commit)
        s.commit(s.conx);
    else
        s.conx.Commit();
}

// True when the exception being handled says the commit may have reached the database.
bool CommitReplyLost()
{
    // Rethrows the current exception to sort it by type, so this may only be called from a catch
    // block; elsewhere the bare throw would end the program.
    try {
        throw;
    } catch (const DatabaseError& error) {
        return error.ConnectionLost();
    } catch (...) {
        return false;
    }
}

// The moves in one transaction: committed when all succeed, rolled back otherwise. The journal
// lists every row before the commit and says afterwards how it ended.
void MoveInOneTransaction(GuardedSite& s, const GuardedChange& change, const JournalFacts& facts,
                          const std::string& journal, IProgress& progress, Work& work)
{
    // Declared outside the try because the handler below looks up descriptions in it. If the plan
    // itself fails, the list is still empty and so are the descriptions.
    ChangeList list;
    bool written = false;
    try {
        if (s.afterTriggerOff)
            s.afterTriggerOff();
        s.conx.StartTransaction(RunTransactionOptions());
        // The plan is made inside the transaction that carries it out, so reading the rows and
        // moving them succeed or fail together.
        list = change.plan(s.q1, progress);
        const std::vector<RowChangeOutcome> outcomes = ApplyRowChanges(s.q1, list.changes, progress);
        for (std::size_t i = 0; i < list.changes.size(); ++i) {
            // Outcomes are matched to changes by position, so there must be one for each change.
            // Only rows really moved are counted, while journalRow decides separately whether a
            // change is listed.
            if (outcomes[i].moved)
                ++work.moved[list.changes[i].level];
            if (auto row = change.journalRow(list.changes[i], outcomes[i]))
                work.rows.push_back(std::move(*row));
        }
        work.rows.insert(work.rows.end(), list.leftAlone.begin(), list.leftAlone.end());
        work.rows.insert(work.rows.end(), list.codeChanges.begin(), list.codeChanges.end());
        work.codesChanged = !list.codeChanges.empty();
        progress.Show("Writing the journal", 0, 0, false);
        // A failure here lands in the outer handler and rolls everything back, so no change is
        // committed without its rows in the journal.
        WriteJournal(journal, facts, work.rows);
        written = true;
        progress.Show("Saving the changes", 0, 0, false);
        try {
            Commit(s);
        } catch (...) {
            // With the connection still there the commit has plainly failed, and the outer handler
            // treats it like any other failure. Only a lost connection leaves the outcome open.
            if (!CommitReplyLost())
                throw;
            // The rows and counts are kept on this path, since the changes may be in the database;
            // committed stays false.
            work.unknown = true;
            work.failure = CurrentError();
            RollbackQuietly(s.conx, s.q1); // of whatever is left of it on this side
            try {
                FinishJournal(journal, std::string(OutcomeUnknown) + ": the reply to the commit was lost: " + OneLine(work.failure));
            } catch (...) {
                debugLog(OneLine("The journal " + journal + " lacks its outcome: " + CurrentError()), 0, "");
            }
            return;
        }
        work.committed = true;
    } catch (...) {
        work.failure = CurrentError();
        // Kept so that the failure can be sorted by type after the rollback.
        const std::exception_ptr failure = std::current_exception();
        // After a rollback the result must not report rows or counts that no longer hold.
        work.rows.clear();
        std::fill(std::begin(work.moved), std::end(work.moved), 0);
        work.codesChanged = false;
        RollbackQuietly(s.conx, s.q1);
        bool held = false;
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseError& error) {
            if (error.WhatIsInUse() != DatabaseError::InUse::No) {
                // Set before the lookup: if describing the row throws, the journal still says a
                // row was in use, while heldRow stays empty and the operator gets the general
                // failure text.
                held = true;
                work.heldRow = change.descriptions ? DescribeRowInUse(s.conx, error, change.descriptions)
                                                   : DescribeRowInUse(s.conx, error, DescriptionIndex(list));
            }
        } catch (...) {
        }
        if (!NoteRolledBack(journal, facts, written,
                            held ? "a row was in use by another program: " + work.failure : work.failure))
            debugLog(OneLine("The journal " + journal + " could not be noted as rolled back."), 0, "");
        return;
    }

    // Reached only after a confirmed commit. A commit that moved no row and changed no code is
    // journalled as OutcomeNothingChanged, yet work.committed stays true.
    bool anyMoved = work.codesChanged;
    for (const int moved : work.moved)
        anyMoved = anyMoved || moved > 0;
    // A committed change whose journal has no outcome cannot be undone: one more try before the
    // operator is told.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            FinishJournal(journal, anyMoved ? OutcomeCommitted : OutcomeNothingChanged);
            // Success on the second try wipes the first error, so no warning is shown for it.
            work.outcomeNotWritten.clear();
            break;
        } catch (...) {
            work.outcomeNotWritten = CurrentError();
        }
    }
    if (!work.outcomeNotWritten.empty())
        debugLog(OneLine("The journal " + journal + " lacks its outcome: " + work.outcomeNotWritten), 0, "");
}

// Nothing has changed yet when it starts: a failure to switch the trigger off ends the change with
// it on. From here on there is no Cancel. Whatever happens to the moves, the trigger goes back on.
Work MoveWithTriggerOff(GuardedSite& s, const GuardedChange& change, const JournalFacts& facts,
                        const std::string& journal, IProgress& progress)
{
    Work work;
    progress.Show("Switching the department trigger off", 0, 0, false);
    // Declared before triggerOff, which holds a reference to it and may still need it in its
    // destructor.
    const TriggerMarker marker(s.markerFolder);
    // Optional, so that the constructor can run inside the try while the object lives on through
    // the moves. If anything escapes before SwitchOn is called, its destructor switches the
    // trigger on.
    std::optional<DepartmentTriggerOff> triggerOff;
    try {
        triggerOff.emplace(s.conx, s.q1, marker, s.conx.Database());
    } catch (const TriggerSwitchFailed& error) {
        work.stopped = std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what();
        // A busy trigger is an expected case and comes back as a normal Work with its message. Any
        // other failure goes on to RunGuardedChange, which audits it and passes it to its caller.
        if (!error.Busy())
            throw;
        work.triggerBusy = TriggerBusyMessage(s.conx, error, change.texts.busyTriggerAdvice);
        return work;
    }

    MoveInOneTransaction(s, change, facts, journal, progress, work);
    // Copied because the marker object ends with this function, while the message naming its path
    // is shown later.
    work.markerPath = marker.Path();

    progress.Show("Switching the department trigger on", 0, 0, false);
    // Called explicitly because the destructor would discard the outcome the operator has to hear
    // about.
    work.triggerOn = triggerOff->SwitchOn();
    if (!work.triggerOn.triggerFailure.empty())
        debugLog(OneLine("The department trigger TAU_DEPT is still inactive: " + work.triggerOn.triggerFailure), 0, "");
    if (!work.triggerOn.noteFailure.empty())
        debugLog(OneLine("The note of the department trigger could not be removed: " + work.triggerOn.noteFailure), 0, "");
    return work;
}

std::string Outcome(const Work& work)
{
    // The fate of the moves comes first and the trigger's is added to it, so a saved change can
    // read "done; trigger still inactive".
    std::string outcome = work.committed ? "done"
                          : work.unknown ? std::string(OutcomeUnknown) + ": " + work.failure
                                         : "failed, nothing changed: " + work.failure;
    if (!work.triggerOn.triggerFailure.empty())
        outcome += "; trigger still inactive";
    else if (!work.triggerOn.noteFailure.empty())
        outcome += "; the note of the trigger could not be removed";
    return outcome;
}

} // namespace

std::string DatabaseIdentity(Query& q1)
{
    // The creation time tells apart two databases that go by the same name. Where it cannot be
    // read, the identity is empty and the change goes on without it.
    try {
        q1.Close();
        q1.SetSQL("select MON$CREATION_DATE from MON$DATABASE");
        q1.Open();
        const std::string created = q1.FieldText(0);
        q1.Close();
        return created.empty() ? std::string() : "created " + created;
    } catch (const DatabaseError&) {
        q1.Close();
        return {};
    }
}

GuardedResult RunGuardedChange(GuardedSite& s, const GuardedChange& change)
{
    NoProgress none;
    IProgress& progress = s.progress ? *s.progress : none;
    GuardedResult result;
    // Reads result by reference at each call, so a line written before the journal path is set
    // leaves the journal out.
    const auto audit = [&](const std::string& backup, const std::string& outcome) {
        debugLog(OneLine(change.texts.auditName + ": backup " + backup +
                         (result.journal.empty() ? "" : ", journal " + result.journal) + change.auditCounts(result) +
                         ": " + outcome),
                 0, "");
    };

    progress.Show("Checking that no other changeover is running", 0, 0, true);
    // Lives until this function returns, so it covers the backup, the moves and the closing
    // dialogs.
    const ChangeoverLock lock(s.conx);
    if (!lock.Held()) {
        audit("(none)", "not started: " + lock.Refusal());
        s.dialogs.ShowWarning(lock.Refusal(), "");
        return result;
    }
    // Asked only once the lock is held, so that another changeover cannot alter the answer before
    // the moves. An empty text means go ahead.
    if (change.refusedUnderLock) {
        if (const std::string why = change.refusedUnderLock(); !why.empty()) {
            audit("(none)", "not started: " + why);
            s.dialogs.ShowError(why, "");
            return result;
        }
    }

    if (!TakeBackupWithProgress(s.localPath, s.dialogs, progress, result.backupFile)) {
        result.end = GuardedEnd::BackupFailed;
        audit(result.backupFile, "backup failed, nothing changed");
        return result;
    }
    // The last point where Cancel is heeded. The backup just taken is not removed here.
    if (progress.CancelRequested()) {
        result.end = GuardedEnd::Cancelled;
        audit(result.backupFile, "cancelled after the backup, nothing changed");
        s.dialogs.ShowInfo(change.texts.cancelled, "");
        return result;
    }

    // Named after the backup, so the two can be matched. It is set only now, so that the audit
    // lines of the earlier exits name no journal.
    result.journal = JournalPathFor(result.backupFile);
    // The change's own facts (kind, codes, plan), with this moment's and this database's.
    JournalFacts facts = change.facts;
    const JournalFacts now = FactsOfNow(change.facts.kind);
    facts.dateTime = now.dateTime;
    facts.machine = now.machine;
    facts.user = now.user;
    facts.database = s.conx.Database();
    // Read before the second thread starts, because that thread's work uses the site's query as
    // well.
    facts.databaseIdentity = DatabaseIdentity(s.q1);
    facts.backupFile = result.backupFile;

    // The database work runs beside the progress window: a statement may wait seconds for a row
    // another program holds, and the window must stay painted meanwhile.
    Work work;
    try {
        work = RunBesideProgress(progress, [&](IProgress& relay) {
            // The thread gets its own copy of the site with the relay as its progress, so it does
            // not touch the window's progress directly and the caller's site keeps its own.
            GuardedSite onItsThread = s;
            onItsThread.progress = &relay;
            return MoveWithTriggerOff(onItsThread, change, facts, result.journal, relay);
        });
    } catch (const TriggerSwitchFailed& error) {
        audit(result.backupFile, std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what());
        throw;
    } catch (...) {
        audit(result.backupFile, "stopped, nothing changed: " + CurrentError());
        throw;
    }
    // The trigger stayed on and no move was tried, so this ends as a warning, with heldByAnother
    // telling the caller that another program was in the way.
    if (!work.triggerBusy.empty()) {
        result.end = GuardedEnd::NothingChanged;
        result.heldByAnother = true;
        audit(result.backupFile, work.stopped);
        s.dialogs.ShowWarning(work.triggerBusy, "");
        return result;
    }

    result.rows = work.rows;
    std::copy(std::begin(work.moved), std::end(work.moved), std::begin(result.moved));
    result.triggerStillOff = !work.triggerOn.triggerFailure.empty();
    result.end = work.committed ? GuardedEnd::Committed : work.unknown ? GuardedEnd::OutcomeUnknown : GuardedEnd::NothingChanged;
    // An unknown outcome does not count as held, because heldByAnother promises that nothing was
    // changed.
    result.heldByAnother = result.end == GuardedEnd::NothingChanged && !work.heldRow.empty();
    audit(result.backupFile, Outcome(work));

    // The change is already saved, so a failure in this follow-up is only logged and must not make
    // the run look failed.
    if (work.committed && change.afterCommit) {
        try {
            change.afterCommit(result, facts);
        } catch (...) {
            debugLog(OneLine(change.texts.auditName + ": " + CurrentError()), 0, "");
        }
    }

    // The moves, the trigger and the journal are reported independently. A saved change with the
    // trigger still off shows only the trigger's error, and a run without trouble shows no dialog
    // here.
    if (work.unknown)
        s.dialogs.ShowError(OutcomeUnknownMessage(work.failure, result.backupFile, result.journal), "");
    else if (!work.committed && !work.heldRow.empty())
        s.dialogs.ShowWarning(RowInUseMessage(work.heldRow, change.texts.heldRowAdvice), "");
    else if (!work.committed)
        s.dialogs.ShowError(change.texts.nothingChanged + work.failure, "");
    if (!work.triggerOn.triggerFailure.empty())
        s.dialogs.ShowError(TriggerStillOff(work.triggerOn), "");
    else if (!work.triggerOn.noteFailure.empty())
        s.dialogs.ShowWarning(NoteNotRemovedMessage(work.markerPath, work.triggerOn.noteFailure), "");
    if (!work.outcomeNotWritten.empty())
        s.dialogs.ShowWarning(OutcomeNotWrittenMessage(result.journal, work.outcomeNotWritten), "");
    return result;
}
