#include "UndoCommand.h"

#include "ChangeJournal.h"
#include "UndoRun.h"

namespace {

// How RunUndo ended when it did not restore: it tells only through its messages, so what was shown
// and whether it asked say where it stopped.
HeadlessOutcome OutcomeOfUndo(const HeadlessDialogs& dialogs, const std::string& markerFolder, const std::string& database)
{
    const HeadlessOutcome afterError = OutcomeOfError(markerFolder, database);
    if (afterError == HeadlessOutcome::TriggerLeftOff)
        return afterError;
    const std::string last = dialogs.Kinds().empty() ? std::string() : dialogs.Kinds().back();
    if (dialogs.Questions() == 0)
        return last == "info" ? HeadlessOutcome::NothingToDo : HeadlessOutcome::Refused;
    return last == "warning" ? HeadlessOutcome::Refused : HeadlessOutcome::FailedNothingChanged;
}

void CountFromUndoJournal(const std::string& journal, RunReport& report)
{
    try {
        const JournalContents undone = ReadJournal(journal);
        if (undone.undoneBy.empty())
            return;
        report.journal = undone.undoneBy;
        const JournalContents undo = ReadJournal(undone.undoneBy);
        report.backup = undo.facts.backupFile;
        for (const JournalRow& row : undo.rows)
            ++(row.action.rfind("restored", 0) == 0 ? report.moved : report.leftAlone);
    } catch (const JournalError&) {
    }
}

} // namespace

const char* UndoCommand::Help()
{
    return "--undo --yes <journal.csv> [--report FILE] [--site NAME]\n"
           "  Puts back what the run of the journal changed, without the window; rows changed since are\n"
           "  left alone. --undo --dry-run <journal.csv> prints what it would do.\n";
}

int UndoCommand::Run()
{
    HeadlessSession session("undo", options_.headless);
    RunReport& report = session.report;
    report.selection = options_.journal;
    Connection conx;
    Query q1(conx);
    UndoContext context{conx, q1, session.dialogs, options_.journal, options_.headless.markerFolder};
    int exitCode = 1;
    std::string error;
    try {
        exitCode = RunUndo(context);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    report.database = conx.Connected() ? conx.Database() : std::string();
    report.message = session.dialogs.AllMessages();
    if (exitCode == 0) {
        CountFromUndoJournal(options_.journal, report);
        return session.Finish(HeadlessOutcome::Done);
    }
    return session.Finish(OutcomeOfUndo(session.dialogs, options_.headless.markerFolder, report.database), error);
}
