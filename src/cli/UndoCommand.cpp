/*
 * Undoes one run from its journal and reports how that ended. RunUndo leaves its traces in the
 * dialogs and in the GuardedResult, and both are read here: if a question was asked, the guarded
 * change was reached and its result decides the outcome; if not, the kind of the last message
 * does.
 */
#include "UndoCommand.h"

#include "ChangeJournal.h"
#include "UndoRun.h"

namespace {

// An undo that stopped before its guarded change: its checks refused the journal, or found nothing
// to put back (told as information).
HeadlessOutcome OutcomeBeforeTheChange(const HeadlessDialogs& dialogs)
{
    // No message at all counts as a refusal, and so does a last message that is a warning or an
    // error.
    const bool toldOnlyInformation = !dialogs.Kinds().empty() && dialogs.Kinds().back() == "info";
    return toldOnlyInformation ? HeadlessOutcome::NothingToDo : HeadlessOutcome::Refused;
}

} // namespace

int UndoCommand::Run()
{
    HeadlessSession session("undo", options_.headless);
    RunReport& report = session.report;
    report.selection = options_.journal;
    Connection conx;
    Query q1(conx);
    UndoContext context{conx, q1, session.dialogs, options_.journal, options_.headless.markerFolder};
    context.progress = &session.progress;
    GuardedResult result;
    bool reached = false;
    context.result = &result;
    std::string error;
    HeadlessOutcome outcome = HeadlessOutcome::FailedNothingChanged;
    try {
        RunUndo(context);
        reached = session.dialogs.Questions() > 0;
        outcome = reached ? OutcomeOfGuardedChange(result) : OutcomeBeforeTheChange(session.dialogs);
    } catch (const std::exception& failure) {
        error = failure.what();
        outcome = OutcomeOfError(options_.headless.markerFolder, conx.Connected() ? conx.Database() : "");
    }
    // Filled in after the try, so that a failed undo names its database too.
    report.database = conx.Connected() ? conx.Database() : std::string();
    report.message = session.dialogs.AllMessages();
    report.backup = result.backupFile;
    report.journal = result.journal;
    // Rows count only after a commit. rfind from position 0 can match only at the start, so an
    // action beginning with "restored" counts as put back and any other as left alone.
    if (result.end == GuardedEnd::Committed)
        for (const JournalRow& row : result.rows)
            ++(row.action.rfind("restored", 0) == 0 ? report.moved : report.leftAlone);
    return session.Finish(outcome, error);
}
