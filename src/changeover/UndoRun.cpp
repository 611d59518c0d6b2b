/*
 * Puts the rows of a committed changeover back on the VAT codes its journal recorded. RunUndo
 * checks the journal, connects, checks the database's identity, has a trigger left off by a crash
 * repaired, and then plans read-only to word the question. After a yes, UndoOf hands
 * RunGuardedChange a set of callbacks, and RestoreList plans again with the rows locked; that
 * second plan decides what is written. The callbacks share one JournalContents, which is reread
 * under the lock. DryRunUndo makes the same checks, but prints the read-only plan and stops there.
 */
#include "UndoRun.h"

#include "BackOfficeConnection.h"
#include "ChangeoverRun.h"
#include "CodeValidity.h"
#include "DepartmentLevels.h"
#include "DepartmentTrigger.h"
#include "GuardedChange.h"
#include "TriggerRepair.h"
#include "TextHelpers.h"

#include <memory>
#include <unordered_map>

namespace {

// Caps the rows listed in a dialog; the dry run asks for every row and is not capped.
constexpr std::size_t LinesInTheQuestion = 10;
const std::string NothingWasChanged = "\r\n\r\nNothing was changed.";

// Matched to the members of GuardedTexts by position, so the order here must follow that type.
const GuardedTexts UndoTexts = {
    "", // "Undo of <journal>", set per undo
    "The undo was cancelled.\r\n\r\nNothing was changed.",
    "Nothing was undone.\r\n\r\n",
    "\r\n\r\nNothing was undone.\r\nStart the undo again once that program has saved or undone its change.",
    ".\r\n\r\nNothing was undone.\r\nStart the undo again once that program has finished.",
};

std::string CodeText(const std::string& code) { return code.empty() ? "none" : code; }

// A VAT code whose validity the run's plan ended.
bool IsEndedValidity(const JournalRow& row)
{
    // In such a row salesBefore holds the old end date, not a VAT code; DescribeUndo prints it as
    // one.
    return row.table == "TBL_VAT_CODES" && row.action == JournalRow::ValidityEnded;
}

bool IsDepartment(const JournalRow& row)
{
    const int level = LevelOfTable(row.table);
    // A negative level means a table that is no level at all, so it must not pass for a department
    // merely because it is not the product table.
    return level >= 0 && level != ProductLevel;
}

std::string RowName(const JournalRow& row)
{
    // The level goes into LevelAt unchecked, so the row's table must have one. DescribeUndo words
    // the ended validities itself and does not call this for them.
    return std::string(LevelAt(LevelOfTable(row.table)).rowName) + " " + IntToText(row.id) + " \"" + row.description + "\"";
}

std::string Count(std::size_t n) { return IntToText(static_cast<std::int64_t>(n)); }

// "3 rows were changed since and are left alone:", then up to ten of them and how many more.
std::string LeftAloneList(const std::vector<JournalRow>& leftAlone, const char* oneRow, const char* rows, bool everyRow)
{
    if (leftAlone.empty())
        return {};
    std::string text = "\r\n\r\n" + Count(leftAlone.size()) + (leftAlone.size() == 1 ? oneRow : rows);
    std::size_t shown = 0;
    for (const JournalRow& row : leftAlone) {
        // The cap is tested before a row is added, so the closing line appears only when rows
        // remain: 10 rows are listed in full, while 12 give ten lines and "... and 2 more".
        if (!everyRow && shown == LinesInTheQuestion) {
            text += "\r\n  ... and " + Count(leftAlone.size() - shown) + " more";
            break;
        }
        // Cuts the "left alone: " in front, which the heading has said already: "left alone: no
        // longer in the database" is shown as "no longer in the database". Each action passed in
        // must therefore have a colon and a space before its reason.
        text += "\r\n  " + RowName(row) + ": " + row.action.substr(row.action.find(':') + 2);
        ++shown;
    }
    return text;
}

// Words a row that the plan meant to restore but the update did not move. The text must begin with
// "left alone", by which DoneMessage finds it, and have the colon at which LeftAloneList cuts it.
std::string LeftAloneAction(int level, const RowChangeOutcome& now)
{
    if (!now.found)
        return "left alone: no longer in the database";
    if (level == ProductLevel)
        return "left alone: changed since, now on code " + CodeText(now.before.sales);
    return "left alone: changed since, now on sales code " + CodeText(now.before.sales) + ", purchase code " +
           CodeText(now.before.purchase);
}

// The row as undo leaves it, for its own journal.
JournalRow Restored(const RowChange& change, const std::string& newCode)
{
    const bool department = change.level != ProductLevel;
    // The codes before the undo are the run's new code, since a row is restored only while it
    // holds that code; a product has no purchase code, so that field stays empty.
    JournalRow row{LevelAt(change.level).table, change.id, change.description, newCode, department ? newCode : "",
                   change.to.sales, "restored"};
    // The field for the code after the change has room for the sales code alone, so a department's
    // action names both.
    if (department)
        row.action = "restored (sales code " + CodeText(change.to.sales) + ", purchase code " + CodeText(change.to.purchase) + ")";
    return row;
}

// Every planned row back to its codes from before the run, only while it still holds the run's.
ChangeList RestoreList(const JournalContents& journal, Query& q1)
{
    // Plans afresh instead of using the plan behind the question: rows may have changed while the
    // operator was deciding. The locks keep them as read until the transaction ends.
    const UndoPlan plan = PlanUndo(q1, journal, RowLocks::Take);
    const std::string& newCode = journal.facts.newVID;
    ChangeList list;
    for (const JournalRow& row : plan.restore) {
        const int level = LevelOfTable(row.table);
        const bool department = level != ProductLevel;
        // The first pair of codes is what the row goes back to, the second what it must still
        // hold. For a run that moved a department from sales 3 and purchase 4 to code 9, that is
        // {3, 4} and {9, 9}; for a product on 3 it is {3, ""} and {9, ""}.
        list.changes.push_back({level, row.id, row.description, {row.salesBefore, department ? row.purchaseBefore : ""},
                                RowCodes{newCode, department ? newCode : ""}});
    }
    list.leftAlone = plan.leftAlone;
    // The plan covers moved rows only and has no place for validities, so these come straight from
    // the journal.
    for (const JournalRow& row : journal.rows)
        if (IsEndedValidity(row))
            list.codeChanges.push_back(RestoreCodeValidity(q1, row));
    return list;
}

GuardedChange UndoOf(const UndoContext& c, const std::shared_ptr<JournalContents>& journal)
{
    GuardedChange change;
    change.texts = UndoTexts;
    change.texts.auditName = "Undo of " + c.journalPath;
    // This kind is what makes ReadJournalForUndo refuse the undo's own journal later.
    change.facts.kind = "undo";
    change.facts.fivePercentId = journal->facts.fivePercentId;
    change.facts.newVID = journal->facts.newVID;
    change.facts.undoOf = c.journalPath;
    change.facts.plan = journal->facts.plan;
    change.facts.planFile = journal->facts.planFile;
    change.facts.sourceCode = journal->facts.sourceCode;
    change.facts.targetCode = journal->facts.targetCode;
    // Another undo of the same run may have finished while this one asked.
    change.refusedUnderLock = [journal, path = c.journalPath]() -> std::string {
        // An empty text lets the undo go on; any other is the reason to refuse. The fresh contents
        // go into the shared object, so the plan and journalRow callbacks see them too. If the
        // reading throws, nothing is assigned and the old contents stay.
        try {
            *journal = ReadJournalForUndo(path, journal->facts.database);
            return {};
        } catch (const std::exception& refused) {
            return refused.what();
        }
    };
    change.plan = [journal](Query& q1, IProgress&) { return RestoreList(*journal, q1); };
    // The plan locks the rows as it reads them, so a held row can stop it before it lists them.
    auto described = std::make_shared<std::unordered_map<std::string, std::string>>();
    // The table is part of the key because an id is unique only within its table. If the journal
    // lists a row twice, emplace keeps the first description.
    for (const JournalRow& row : journal->rows)
        described->emplace(row.table + " " + IntToText(row.id), row.description);
    change.descriptions = [described](int level, std::int64_t id) {
        const auto found = described->find(std::string(LevelAt(level).table) + " " + IntToText(id));
        return found == described->end() ? std::string() : found->second;
    };
    change.journalRow = [journal](const RowChange& restore, const RowChangeOutcome& now) -> std::optional<JournalRow> {
        // A planned row can still fail to move; it is then journalled with the codes found on it
        // and the reason, so that each planned row leaves a line.
        if (now.moved)
            return Restored(restore, journal->facts.newVID);
        return JournalRow{LevelAt(restore.level).table, restore.id, restore.description, now.before.sales,
                          now.before.purchase, "", LeftAloneAction(restore.level, now)};
    };
    // Whatever was not restored counts as left alone: 13 rows of which 10 moved give 3. The rows
    // must include the restored ones, or the unsigned subtraction would wrap round.
    change.auditCounts = [](const GuardedResult& r) {
        int restored = 0;
        for (const int moved : r.moved)
            restored += moved;
        return ", rows restored " + IntToText(restored) + ", left alone " +
               Count(r.rows.size() - static_cast<std::size_t>(restored));
    };
    // Notes the undo's journal in the run's own, which makes ReadJournalForUndo refuse a second
    // undo. It has to wait for the commit: noted earlier, an undo that was rolled back could not
    // be started again.
    change.afterCommit = [path = c.journalPath](const GuardedResult& r, const JournalFacts& facts) {
        MarkJournalUndone(path, r.journal, facts.dateTime);
    };
    return change;
}

std::string DoneMessage(const JournalContents& journal, const GuardedResult& result)
{
    std::vector<JournalRow> leftAlone;
    // The result mixes restored rows with those left alone; the start of the action tells them
    // apart. This takes in rows that changed after the question was asked.
    for (const JournalRow& row : result.rows)
        if (row.action.rfind("left alone", 0) == 0)
            leftAlone.push_back(row);
    // Levels 0 to 2 are the departments; a further department level would have to be added to this
    // sum.
    const int departments = result.moved[0] + result.moved[1] + result.moved[2];
    return "Undo done.\r\n\r\n" + IntToText(departments) + " department rows and " + IntToText(result.moved[ProductLevel]) +
           " products are back on the VAT codes they had before the changeover of " + journal.facts.dateTime + "." +
           LeftAloneList(leftAlone, " row changed since was left alone:", " rows changed since were left alone:", false) +
           "\r\n\r\nThe journal of this undo is\r\n" + result.journal;
}

UndoPlan PlanReadOnly(Connection& conx, Query& q1, const JournalContents& journal)
{
    // The transaction ends before the plan is returned, so none stays open while the operator
    // reads the question.
    conx.StartTransaction(true);
    try {
        UndoPlan plan = PlanUndo(q1, journal, RowLocks::Leave);
        conx.Commit();
        return plan;
    } catch (...) {
        // Ends the transaction on failure too, so the connection is free for the next one, and
        // passes the first error on.
        conx.Rollback();
        throw;
    }
}

} // namespace

// The order of the checks matters, as each message relies on the earlier ones having passed. The
// two code ids must be plain positive numbers that survive the trip to a number and back: "07"
// comes back as "7" and is refused. PlanUndo compares the new id with the database's codes as
// text, so another spelling would match no row.
JournalContents ReadJournalForUndo(const std::string& journalPath, const std::string& database)
{
    JournalContents journal;
    try {
        journal = ReadJournal(journalPath);
    } catch (const JournalError& error) {
        // Turned into UndoRefused so that RunUndo has one type to catch for a journal that cannot
        // be used.
        throw UndoRefused(error.what() + NothingWasChanged);
    }
    if (journal.facts.kind != "changeover")
        throw UndoRefused("The journal " + journalPath + " records an undo, which cannot itself be undone." + NothingWasChanged);
    if (journal.outcome.rfind(OutcomeUnknown, 0) == 0)
        throw UndoRefused("The run recorded in " + journalPath +
                          " may or may not have been saved: the database's reply to its commit was lost, so it cannot "
                          "be told what it changed. Compare the database with the backup it names:\r\n" +
                          journal.facts.backupFile + NothingWasChanged);
    // Must come before the test for a committed outcome: an interrupted run has no outcome, and
    // would otherwise be reported as having changed nothing.
    if (!journal.rowsComplete || journal.outcome.empty())
        throw UndoRefused("The journal " + journalPath +
                          " is incomplete: the run it records was interrupted before it noted how it ended, so it "
                          "cannot be told what it changed. Compare the database with the backup it names:\r\n" +
                          journal.facts.backupFile + NothingWasChanged);
    if (journal.outcome.rfind(OutcomeRolledBack, 0) == 0)
        throw UndoRefused("The run recorded in " + journalPath + " was rolled back and changed nothing, so there is "
                          "nothing to undo." + NothingWasChanged);
    // Compared as a whole, unlike the two outcomes above, which may have more text after them.
    if (journal.outcome != OutcomeCommitted)
        throw UndoRefused("The run recorded in " + journalPath + " changed nothing, so there is nothing to undo." + NothingWasChanged);
    if (!journal.undoneBy.empty())
        throw UndoRefused("The run recorded in " + journalPath + " was undone already; that undo is recorded in\r\n" +
                          journal.undoneBy + NothingWasChanged);
    // Without the codes it moved between, undo cannot tell the rows the run moved from rows that
    // merely sit on no code.
    for (const auto& [label, value] : {std::pair<const char*, const std::string*>{"New code id", &journal.facts.newVID},
                                       {"5% code id", &journal.facts.fivePercentId}})
        if (value->empty() || TextToInt(*value, 0) <= 0 || IntToText(TextToInt(*value, 0)) != *value)
            throw UndoRefused("The journal " + journalPath + " lacks a valid \"" + label +
                              "\", so it cannot be told which rows the run moved." + NothingWasChanged);
    // PlanUndo uses the level as an array index, so a table without one has to be stopped here.
    // Ended validities may pass because RestoreList handles them apart.
    for (const JournalRow& row : journal.rows)
        if (LevelOfTable(row.table) < 0 && !IsEndedValidity(row))
            throw UndoRefused("The journal " + journalPath + " lists a row of the table \"" + row.table +
                              "\", which no changeover run changes." + NothingWasChanged);
    if (journal.facts.database != database)
        throw UndoRefused("The journal " + journalPath + " is for the database\r\n" + journal.facts.database +
                          "\r\nbut the settings name\r\n" + database + NothingWasChanged);
    return journal;
}

void RequireJournalsDatabase(Query& q1, const JournalContents& journal, const std::string& journalPath)
{
    // Journals written before the database's identity was noted are known by their path alone.
    if (journal.facts.databaseIdentity.empty())
        return;
    // The path has been matched by now; this catches another database standing under the same
    // path. One that gives no identity differs from the journal's as well and is refused.
    const std::string now = DatabaseIdentity(q1);
    if (now == journal.facts.databaseIdentity)
        return;
    throw UndoRefused("The journal " + journalPath + " is for the database\r\n" + journal.facts.database + " on " +
                      (journal.facts.machine.empty() ? "an unnamed machine" : journal.facts.machine) + ", " +
                      journal.facts.databaseIdentity + "\r\nbut the database the settings name now is another one:\r\n" +
                      journal.facts.database + ", " + (now.empty() ? "which does not say when it was created" : now) +
                      "\r\n\r\nIt may have been restored or replaced since the run." + NothingWasChanged);
}

UndoPlan PlanUndo(Query& q1, const JournalContents& journal, RowLocks locks)
{
    const std::string& newCode = journal.facts.newVID;
    // One list of ids per level, so that each table is read in one call and not row by row. Levels
    // without ids are not read, and their maps stay empty.
    std::vector<std::int64_t> ids[ProductLevel + 1];
    for (const JournalRow& row : journal.rows)
        if (row.Moved())
            ids[LevelOfTable(row.table)].push_back(row.id);
    std::unordered_map<std::int64_t, RowNow> now[ProductLevel + 1];
    for (int level = 0; level <= ProductLevel; ++level)
        if (!ids[level].empty())
            now[level] = ReadRowsNow(q1, level, ids[level], locks);

    UndoPlan plan;
    for (const JournalRow& row : journal.rows) {
        if (!row.Moved())
            continue;
        const int level = LevelOfTable(row.table);
        const bool product = level == ProductLevel;
        const auto found = now[level].find(row.id);
        // A row missing from the reading has no codes to show, so its code fields stay empty.
        if (found == now[level].end()) {
            plan.leftAlone.push_back({row.table, row.id, row.description, "", "", "", "left alone: no longer in the database"});
            continue;
        }
        const RowCodes& codes = found->second.codes;
        JournalRow left{row.table, row.id, row.description, codes.sales, product ? "" : codes.purchase, "", ""};
        // A product id can come to stand for another product: one whose description is not the
        // journal's is not the row the run moved.
        if (product && found->second.description != row.description) {
            left.action = "left alone: described differently since, now \"" + found->second.description + "\"";
            plan.leftAlone.push_back(std::move(left));
            continue;
        }
        // A department must hold the run's code in both places. With new code 9, one on sales 9
        // and purchase 9 is restored; one on sales 9 and purchase 4 is left alone entirely, so a
        // later change to either code is not overwritten.
        if (codes.sales == newCode && (product || codes.purchase == newCode)) {
            plan.restore.push_back(row);
            continue;
        }
        left.action = product ? "left alone: changed since, now on code " + CodeText(codes.sales)
                              : "left alone: changed since, now on sales code " + CodeText(codes.sales) +
                                    ", purchase code " + CodeText(codes.purchase);
        plan.leftAlone.push_back(std::move(left));
    }
    return plan;
}

std::string DescribeUndo(const JournalContents& journal, const UndoPlan& plan, bool everyRow)
{
    std::size_t departments = 0;
    for (const JournalRow& row : plan.restore)
        departments += IsDepartment(row) ? 1 : 0;
    // The products are what remains after the departments, which holds because the plan's rows
    // come from department and product tables alone.
    std::string text = "Undo of the changeover of " + journal.facts.dateTime + " on\r\n" + journal.facts.database +
                       "\r\n\r\n" + Count(departments) + " department rows and " + Count(plan.restore.size() - departments) +
                       " products go back to the VAT codes they had before it.";
    if (everyRow)
        for (const JournalRow& row : plan.restore)
            text += "\r\n  " + RowName(row) + ": " + CodeText(journal.facts.newVID) + " -> " +
                    (IsDepartment(row) ? "sales " + CodeText(row.salesBefore) + ", purchase " + CodeText(row.purchaseBefore)
                                       : CodeText(row.salesBefore));
    // Listed whatever everyRow says. An empty salesBefore means the code had no end date before
    // the run.
    for (const JournalRow& row : journal.rows)
        if (IsEndedValidity(row))
            text += "\r\nVAT code " + IntToText(row.id) + " \"" + row.description + "\" is valid to " +
                    (row.salesBefore.empty() ? std::string("no end") : row.salesBefore) + " again, as before it.";
    return text + LeftAloneList(plan.leftAlone, " row was changed since and is left alone:",
                                " rows were changed since and are left alone:", everyRow);
}

int RunUndo(UndoContext& c)
{
    auto journal = std::make_shared<JournalContents>();
    BackOfficeDatabase database;
    try {
        *journal = ReadJournalForUndo(c.journalPath, ReadDatabaseSettings().serverPath);
        database = ConnectToBackOffice(c.conx);
        // The settings were read once for the journal's check and may differ by the time the
        // connection is made; without this the undo could go on in a database the journal does not
        // belong to.
        if (database.serverPath != journal->facts.database)
            throw UndoRefused("The settings changed while this undo started: the journal is for\r\n" +
                              journal->facts.database + "\r\nbut the settings now name\r\n" + database.serverPath +
                              NothingWasChanged);
        RequireJournalsDatabase(c.q1, *journal, c.journalPath);
    } catch (const UndoRefused& refused) {
        c.dialogs.ShowError(refused.what(), "");
        return 1;
    }
    // Comes after the checks, so a refused undo leaves the trigger alone, and before the plan, so
    // its warning is seen before the question.
    RepairTriggerAfterCrash(c.conx, c.q1, c.dialogs, c.markerFolder);

    const UndoPlan plan = PlanReadOnly(c.conx, c.q1, *journal);
    if (plan.restore.empty()) {
        c.dialogs.ShowInfo(DescribeUndo(*journal, plan, false) + "\r\n\r\nThere is nothing to undo; nothing was changed.", "");
        return 1;
    }
    if (c.dialogs.AskYesNo(DescribeUndo(*journal, plan, false) + "\r\n\r\nDo you wish to proceed?", "") != mrYes)
        return 1;

    GuardedSite site{c.conx, c.q1, c.dialogs, c.progress, c.markerFolder, database.localPath, c.afterTriggerOff, c.commit};
    const GuardedResult result = RunGuardedChange(site, UndoOf(c, journal));
    // Copied before the outcome is judged, so the caller also gets the result of an undo that
    // failed.
    if (c.result)
        *c.result = result;
    if (result.end == GuardedEnd::BackupFailed)
        c.dialogs.ShowInfo("Backup failed", "");
    // A committed undo still returns 1 when the trigger stayed off, and the message that it is
    // done is not shown.
    if (result.end != GuardedEnd::Committed || result.triggerStillOff)
        return 1;
    c.dialogs.ShowInfo(DoneMessage(*journal, result), "");
    return 0;
}

int DryRunUndo(Connection& conx, Query& q1, const std::string& journalPath, std::ostream& out)
{
    // Nothing is caught here: an UndoRefused goes to the caller, where RunUndo would show it in a
    // dialog. The trigger is not repaired either, as that would be a change.
    const JournalContents journal = ReadJournalForUndo(journalPath, ReadDatabaseSettings().serverPath);
    ConnectToBackOffice(conx);
    RequireJournalsDatabase(q1, journal, journalPath);
    const std::string text = DescribeUndo(journal, PlanReadOnly(conx, q1, journal), true);
    std::string plain;
    // The texts are built with the dialogs' "\r\n" line ends; dropping each "\r" leaves plain
    // newlines for the stream.
    for (const char ch : text)
        if (ch != '\r')
            plain += ch;
    out << plain << "\n\nDry run: nothing was changed.\n";
    return 0;
}
