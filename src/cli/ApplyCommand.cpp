/*
 * Carries a selection file through to a report and an exit code. The file is read before a
 * connection is opened, then the departments are loaded and the file's rows matched against them.
 * A dry run prints the matches and stops there; with yes, the rows are ticked in the store and a
 * ChangeoverContext is handed to RunChangeover. Each way out of Run goes through the session's
 * Finish, which writes the report and gives the exit code.
 */
#include "ApplyCommand.h"

#include "ChangeJournal.h"
#include "ChangeoverRun.h"
#include "DepartmentTrigger.h"
#include "TriggerRepair.h"
#include "LoadingSequence.h"
#include "SelectionMatch.h"
#include "TextHelpers.h"

namespace {

std::string RowText(const SelectionRow& row)
{
    // A level below 0 has no name to look up, so the row's own level text is shown instead.
    const std::string level = row.level < 0 ? row.levelText : SelectionLevelName(row.level);
    return level + " " + IntToText(row.id) + " \"" + row.description + "\"";
}

void PrintRows(std::ostream& out, const SelectionMatch& match)
{
    for (const SelectionRow& row : match.taken)
        out << "would move: " << RowText(row) << "\n";
    for (const SkippedRow& skipped : match.skipped)
        out << "skipped, line " << skipped.row.line << ": " << RowText(skipped.row) << ": " << skipped.reason << "\n";
}

// Moved and left-alone rows as the run journalled them.
void Count(const GuardedResult& result, RunReport& report)
{
    // The conditional picks the counter itself, so each journalled row raises exactly one of the
    // two.
    for (const JournalRow& row : result.rows)
        ++(row.Moved() ? report.moved : report.leftAlone);
}

} // namespace

int ApplyCommand::Run(std::ostream& out)
{
    HeadlessSession session("apply", options_.headless);
    RunReport& report = session.report;
    report.selection = options_.selection;
    const ChangeoverPlan& plan = options_.plan;
    report.plan = plan.BuiltIn() ? "built-in: " + plan.name : plan.name + " (" + plan.file + ")";
    const bool yes = options_.headless.yes;

    SelectionFile file;
    try {
        file = ReadSelectionFile(options_.selection);
    } catch (const SelectionFileError& error) {
        return session.Finish(HeadlessOutcome::Refused, error.what());
    }

    Connection conx;
    Query q1(conx);
    DepartmentTree tree;
    SelectionStore store;
    int newVID = 0;
    bool v62Plus = false;
    LoadResult loaded;
    SelectionMatch match;
    try {
        if (yes)
            RepairTriggerAfterCrash(conx, q1, session.dialogs, options_.headless.markerFolder);
        // LookUpOnly keeps a dry run from writing the new code, which provisioning would commit at
        // once.
        loaded = LoadDepartments(conx, q1, tree, store, newVID, v62Plus, &session.progress, ProductQueries::OneForAllNodes,
                                 plan, yes ? Provisioning::CreateOrRefresh : Provisioning::LookUpOnly);
        report.database = loaded.database.serverPath;
        session.progress.Show("Matching the selection", 0, 0, false);
        match = MatchSelection(conx, q1, tree, store, file, newVID, plan.sourceLabel);
    } catch (const PlanError& error) {
        return session.Finish(HeadlessOutcome::Refused, error.what()); // checked before anything changed
    } catch (const std::exception& error) {
        // The error may have come before the connection opened; the empty name then makes
        // OutcomeOfError pass over the marker and answer that nothing changed.
        return session.Finish(OutcomeOfError(options_.headless.markerFolder, conx.Connected() ? conx.Database() : ""),
                              error.what());
    }
    // Set before the early returns below, so that the report lists the skipped rows for a dry run
    // and for an empty match too.
    report.skipped = match.skipped;
    session.progress.Break();

    if (match.taken.empty())
        return session.Finish(HeadlessOutcome::NothingToDo, "No row of the selection is on this site to move; nothing was changed.");
    if (!yes) {
        PrintRows(out, match);
        report.wouldMove = static_cast<std::int64_t>(match.taken.size());
        return session.Finish(HeadlessOutcome::Done, "Dry run: " + IntToText(report.wouldMove) +
                                                         " rows would move; nothing was changed. Add --yes to move them.");
    }

    TickSelection(tree, store, match);
    // Lives outside the try and is passed by pointer, so whatever the run stored in it before an
    // exception still reaches the report.
    GuardedResult result;
    ChangeoverContext context{conx, q1, tree, store, newVID, loaded.fivePercentId, session.dialogs};
    context.markerFolder = options_.headless.markerFolder;
    context.database = loaded.database;
    context.progress = &session.progress;
    context.result = &result;
    context.plan = plan;
    context.sourceCodeName = loaded.sourceCode;
    context.targetCodeName = loaded.targetCode;
    HeadlessOutcome outcome;
    std::string error;
    try {
        RunChangeover(context);
        outcome = OutcomeOfGuardedChange(result);
    } catch (const std::exception& failure) {
        error = failure.what();
        outcome = OutcomeOfError(options_.headless.markerFolder, loaded.database.serverPath);
    }
    report.backup = result.backupFile;
    report.journal = result.journal;
    // Must come before Finish, which appends the error text after the messages already in the
    // report.
    report.message = session.dialogs.AllMessages();
    // Journalled rows count only once the commit is known; for any other end both counts stay 0.
    if (result.end == GuardedEnd::Committed)
        Count(result, report);
    return session.Finish(outcome, error);
}
