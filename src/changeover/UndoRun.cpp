#include "UndoRun.h"

#include "BackOfficeConnection.h"
#include "ChangeoverLock.h"
#include "ChangeoverRun.h"
#include "TriggerRepair.h"
#include "DepartmentTrigger.h"
#include "Log.h"
#include "TextHelpers.h"
#include "TickedRowMoves.h"
#include "TriggerMarker.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

constexpr std::size_t LinesInTheQuestion = 10;

std::string CodeText(const std::string& code) { return code.empty() ? "none" : code; }

bool IsDepartmentTable(const std::string& table) { return LevelTableNamed(table) != nullptr; }

int TreeLevelOf(const std::string& table)
{
    for (int level = 0; level < 3; ++level)
        if (table == LevelTableOf(level).table)
            return level;
    return -1;
}

std::string RowName(const JournalRow& row)
{
    const char* kind = row.table == "TBL_PRODUCTS"           ? "Product "
                       : row.table == "TBL_SUB_DEPARTMENTS" ? "Sub-department "
                       : row.table == "TBL_L3DEPARTMENTS"   ? "Third-level department "
                                                            : "Department ";
    return kind + IntToText(row.id) + " \"" + row.description + "\"";
}

// The row as undo leaves it, for its own journal.
JournalRow Restored(const JournalRow& moved)
{
    const bool department = IsDepartmentTable(moved.table);
    JournalRow row{moved.table, moved.id, moved.description, moved.newCode, department ? moved.newCode : "",
                   moved.oldSales, "restored"};
    if (department)
        row.action = "restored (sales code " + CodeText(moved.oldSales) + ", purchase code " + CodeText(moved.oldPurchase) + ")";
    return row;
}

// Puts the planned rows back. A product that someone changed after the plan was made is left alone
// and moves from the plan's restore list to its left-alone list.
void RestoreRows(Query& q1, UndoPlan& plan, const std::string& newCode)
{
    std::map<std::int64_t, std::vector<std::int64_t>> productsByOldCode;
    for (const JournalRow& row : plan.restore) {
        const int level = TreeLevelOf(row.table);
        if (level < 0) {
            productsByOldCode[TextToInt(row.oldSales, 0)].push_back(row.id);
            continue;
        }
        // Locked when the plan was made, so it still holds the run's code.
        const LevelTable& t = LevelTableOf(level);
        q1.Close();
        q1.SetSQL(std::string("update ") + t.table + " set " + t.sales + " = :SALES, " + t.purchase + " = :PURCHASE where " +
                  t.key + " = :ID");
        if (!row.oldSales.empty())
            q1.SetParamInt(0, TextToInt(row.oldSales, 0));
        if (!row.oldPurchase.empty())
            q1.SetParamInt(1, TextToInt(row.oldPurchase, 0));
        q1.SetParamInt(2, row.id);
        q1.ExecSQL();
        q1.Close();
    }
    std::unordered_map<std::int64_t, ProductNotMoved> changedSince;
    for (auto& [oldCode, sids] : productsByOldCode)
        for (ProductNotMoved& product : MoveProductsStillOn(q1, TextToInt(newCode, 0), oldCode, std::move(sids)))
            changedSince.emplace(product.sid, std::move(product));
    if (changedSince.empty())
        return;
    std::vector<JournalRow> restored;
    for (JournalRow& row : plan.restore) {
        const auto changed = row.table == "TBL_PRODUCTS" ? changedSince.find(row.id) : changedSince.end();
        if (changed == changedSince.end()) {
            restored.push_back(std::move(row));
            continue;
        }
        plan.leftAlone.push_back({row.table, row.id, row.description, changed->second.code, "", "",
                                  changed->second.found ? "left alone: changed since, now on code " + CodeText(changed->second.code)
                                                        : "left alone: no longer in the database"});
    }
    plan.restore = std::move(restored);
}

struct UndoResult {
    bool restored = false;
    std::string failure;
    std::string triggerFailure;
    UndoPlan plan;
};

} // namespace

JournalContents ReadJournalForUndo(const std::string& journalPath, const std::string& database)
{
    const std::string nothing = "\r\n\r\nNothing was changed.";
    JournalContents journal;
    try {
        journal = ReadJournal(journalPath);
    } catch (const JournalError& error) {
        throw UndoRefused(error.what() + nothing);
    }
    if (journal.facts.kind != "changeover")
        throw UndoRefused("The journal " + journalPath + " records an undo, which cannot itself be undone." + nothing);
    if (!journal.rowsComplete || journal.outcome.empty())
        throw UndoRefused("The journal " + journalPath +
                          " is incomplete: the run it records was interrupted before it noted how it ended, so it "
                          "cannot be told what it changed. Compare the database with the backup it names:\r\n" +
                          journal.facts.backupFile + nothing);
    if (journal.outcome.rfind(OutcomeRolledBack, 0) == 0)
        throw UndoRefused("The run recorded in " + journalPath + " was rolled back and changed nothing, so there is "
                          "nothing to undo." + nothing);
    if (journal.outcome != OutcomeCommitted)
        throw UndoRefused("The run recorded in " + journalPath + " changed nothing, so there is nothing to undo." + nothing);
    if (!journal.undoneBy.empty())
        throw UndoRefused("The run recorded in " + journalPath + " was undone already; that undo is recorded in\r\n" +
                          journal.undoneBy + nothing);
    if (journal.facts.database != database)
        throw UndoRefused("The journal " + journalPath + " is for the database\r\n" + journal.facts.database +
                          "\r\nbut the settings name\r\n" + database + nothing);
    return journal;
}

UndoPlan PlanUndo(Query& q1, const JournalContents& journal, bool lock)
{
    const std::string& newCode = journal.facts.newVID;
    std::vector<std::int64_t> ids[3];
    std::vector<std::int64_t> sids;
    for (const JournalRow& row : journal.rows) {
        if (!row.Moved())
            continue;
        const int level = TreeLevelOf(row.table);
        (level < 0 ? sids : ids[level]).push_back(row.id);
    }
    std::unordered_map<std::int64_t, DepartmentCodes> departments[3];
    for (int level = 0; level < 3; ++level)
        if (!ids[level].empty())
            departments[level] = ReadDepartmentsLocked(q1, level, ids[level], lock);
    const auto products = ReadProductCodes(q1, sids);

    UndoPlan plan;
    for (const JournalRow& row : journal.rows) {
        if (!row.Moved())
            continue;
        const int level = TreeLevelOf(row.table);
        JournalRow now{row.table, row.id, row.description, "", "", "", ""};
        bool holdsTheRunsCode = false;
        bool exists = true;
        if (level >= 0) {
            const auto found = departments[level].find(row.id);
            exists = found != departments[level].end();
            if (exists) {
                now.oldSales = found->second.sales;
                now.oldPurchase = found->second.purchase;
                holdsTheRunsCode = now.oldSales == newCode && now.oldPurchase == newCode;
            }
        } else {
            const auto found = products.find(row.id);
            exists = found != products.end();
            if (exists) {
                now.oldSales = found->second;
                holdsTheRunsCode = now.oldSales == newCode;
            }
        }
        if (holdsTheRunsCode) {
            plan.restore.push_back(row);
            continue;
        }
        if (!exists)
            now.action = "left alone: no longer in the database";
        else if (level >= 0)
            now.action = "left alone: changed since, now on sales code " + CodeText(now.oldSales) + ", purchase code " +
                         CodeText(now.oldPurchase);
        else
            now.action = "left alone: changed since, now on code " + CodeText(now.oldSales);
        plan.leftAlone.push_back(std::move(now));
    }
    return plan;
}

std::string DescribeUndo(const JournalContents& journal, const UndoPlan& plan, bool everyRow)
{
    int departments = 0;
    for (const JournalRow& row : plan.restore)
        departments += IsDepartmentTable(row.table) ? 1 : 0;
    const int products = static_cast<int>(plan.restore.size()) - departments;
    std::string text = "Undo of the changeover of " + journal.facts.dateTime + " on\r\n" + journal.facts.database +
                       "\r\n\r\n" + IntToText(departments) + " department rows and " + IntToText(products) +
                       " products go back to the VAT codes they had before it.";
    if (everyRow)
        for (const JournalRow& row : plan.restore)
            text += "\r\n  " + RowName(row) + ": " + CodeText(journal.facts.newVID) + " -> " +
                    (IsDepartmentTable(row.table) ? "sales " + CodeText(row.oldSales) + ", purchase " + CodeText(row.oldPurchase)
                                                  : CodeText(row.oldSales));
    if (!plan.leftAlone.empty()) {
        text += "\r\n\r\n" + IntToText(static_cast<std::int64_t>(plan.leftAlone.size())) +
                " rows were changed since and are left alone:";
        std::size_t shown = 0;
        for (const JournalRow& row : plan.leftAlone) {
            if (!everyRow && shown == LinesInTheQuestion) {
                text += "\r\n  ... and " + IntToText(static_cast<std::int64_t>(plan.leftAlone.size() - shown)) + " more";
                break;
            }
            text += "\r\n  " + RowName(row) + ": " + row.action.substr(row.action.find(':') + 2);
            ++shown;
        }
    }
    return text;
}

int RunUndo(UndoContext& c)
{
    JournalContents journal;
    try {
        journal = ReadJournalForUndo(c.journalPath, ReadDatabaseSettings().serverPath);
    } catch (const std::exception& refused) {
        c.dialogs.ShowError(refused.what(), "");
        return 1;
    }
    const BackOfficeDatabase database = ConnectToBackOffice(c.conx);
    if (database.serverPath != journal.facts.database) {
        c.dialogs.ShowError("The settings changed while this undo started: the journal is for\r\n" + journal.facts.database +
                                "\r\nbut the settings now name\r\n" + database.serverPath + "\r\n\r\nNothing was changed.",
                            "");
        return 1;
    }
    RepairTriggerAfterCrash(c.conx, c.q1, c.dialogs, c.markerFolder);

    UndoPlan plan;
    c.conx.StartTransaction(true);
    try {
        plan = PlanUndo(c.q1, journal, false);
        c.conx.Commit();
    } catch (...) {
        c.conx.Rollback();
        throw;
    }
    if (plan.restore.empty()) {
        c.dialogs.ShowInfo(DescribeUndo(journal, plan, false) + "\r\n\r\nThere is nothing to undo; nothing was changed.", "");
        return 1;
    }
    if (c.dialogs.AskYesNo(DescribeUndo(journal, plan, false) + "\r\n\r\nDo you wish to proceed?", "") != mrYes)
        return 1;

    // Undo and a changeover never overlap on one database.
    const ChangeoverLock lock(c.conx);
    if (!lock.Held()) {
        c.dialogs.ShowWarning(lock.Refusal(), "");
        return 1;
    }
    std::string backupFile;
    if (!TakeStandardBackup(database.localPath, backupFile, c.dialogs)) {
        c.dialogs.ShowInfo("Backup failed", "");
        return 1;
    }
    const std::string undoJournal = JournalPathFor(backupFile);
    JournalFacts facts = FactsOfNow("undo");
    facts.database = c.conx.Database();
    facts.backupFile = backupFile;
    facts.fivePercentId = journal.facts.fivePercentId;
    facts.newVID = journal.facts.newVID;
    facts.undoOf = c.journalPath;

    UndoResult result;
    {
        const TriggerMarker marker(c.markerFolder);
        DepartmentTriggerOff triggerOff(c.conx, c.q1, marker, c.conx.Database());
        bool written = false;
        try {
            if (c.afterTriggerOff)
                c.afterTriggerOff();
            c.conx.StartTransaction();
            result.plan = PlanUndo(c.q1, journal, true);
            RestoreRows(c.q1, result.plan, journal.facts.newVID);
            std::vector<JournalRow> rows;
            for (const JournalRow& row : result.plan.restore)
                rows.push_back(Restored(row));
            rows.insert(rows.end(), result.plan.leftAlone.begin(), result.plan.leftAlone.end());
            WriteJournal(undoJournal, facts, rows);
            written = true;
            c.conx.Commit();
            result.restored = true;
            FinishJournal(undoJournal, OutcomeCommitted);
            MarkJournalUndone(c.journalPath, undoJournal, facts.dateTime);
        } catch (...) {
            if (!result.restored) {
                result.failure = CurrentError();
                RollbackQuietly(c.conx, c.q1);
                NoteRolledBack(undoJournal, facts, written, result.failure);
            } else {
                debugLog(OneLine("Undo: the journals lack their last line: " + CurrentError()), 0, "");
            }
        }
        const TriggerOnOutcome on = triggerOff.SwitchOn();
        result.triggerFailure = on.triggerFailure;
    }

    debugLog(OneLine("Undo of " + c.journalPath + ": backup " + backupFile + ", journal " + undoJournal + ", rows restored " +
                     IntToText(result.restored ? static_cast<std::int64_t>(result.plan.restore.size()) : 0) +
                     ", left alone " + IntToText(static_cast<std::int64_t>(result.plan.leftAlone.size())) + ": " +
                     (result.restored ? "done" : "failed, nothing changed: " + result.failure) +
                     (result.triggerFailure.empty() ? "" : "; trigger still inactive")),
             0, "");
    if (!result.restored)
        c.dialogs.ShowError("Nothing was undone.\r\n\r\n" + result.failure, "");
    if (!result.triggerFailure.empty())
        c.dialogs.ShowError(TriggerStillOffMessage(result.triggerFailure), "");
    if (!result.restored || !result.triggerFailure.empty())
        return 1;
    int departments = 0;
    for (const JournalRow& row : result.plan.restore)
        departments += IsDepartmentTable(row.table) ? 1 : 0;
    std::string done = "Undo done.\r\n\r\n" + IntToText(departments) + " department rows and " +
                       IntToText(static_cast<std::int64_t>(result.plan.restore.size()) - departments) +
                       " products are back on the VAT codes they had before the changeover of " + journal.facts.dateTime + ".";
    if (!result.plan.leftAlone.empty())
        done += "\r\n" + IntToText(static_cast<std::int64_t>(result.plan.leftAlone.size())) +
                " rows changed since were left alone.";
    c.dialogs.ShowInfo(done + "\r\n\r\nThe journal of this undo is\r\n" + undoJournal, "");
    return 0;
}

int DryRunUndo(Connection& conx, Query& q1, const std::string& journalPath, std::ostream& out)
{
    const JournalContents journal = ReadJournalForUndo(journalPath, ReadDatabaseSettings().serverPath);
    ConnectToBackOffice(conx);
    conx.StartTransaction(true);
    UndoPlan plan;
    try {
        plan = PlanUndo(q1, journal, false);
        conx.Commit();
    } catch (...) {
        conx.Rollback();
        throw;
    }
    std::string text = DescribeUndo(journal, plan, true);
    std::string plain;
    for (const char ch : text)
        if (ch != '\r')
            plain += ch;
    out << plain << "\n\nDry run: nothing was changed.\n";
    return 0;
}
