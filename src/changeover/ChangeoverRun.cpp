#include "ChangeoverRun.h"

#include "Backup.h"
#include "BackOfficeConnection.h"
#include "LocalClock.h"
#include "Log.h"
#include "OrvixReg.h"
#include "SelectionHandling.h"
#include "TextHelpers.h"
#include "DepartmentTrigger.h"
#include "TriggerMarker.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_set>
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

std::string DatabaseInUse(bool server)
{
    TOrvixReg reg;
    return reg.getLastUsedDBPath(server);
}

// The rows of one table that a run moves to the new code.
struct TableMove {
    const char* table;
    const char* newCode; // the columns that take the new code (":VID")
    const char* key;
};

constexpr TableMove DepartmentMoves[] = {
    {"TBL_DEPARTMENTS", "VAT_ID = :VID, PURCH_VAT = :VID", "DEPT_ID"},
    {"TBL_SUB_DEPARTMENTS", "SALES_VID = :VID, PURCH_VID = :VID", "SUB_DEPT"},
    {"TBL_L3DEPARTMENTS", "SALES_VID = :VID, PURCH_VID = :VID", "L3DID"},
};
constexpr TableMove ProductMove = {"TBL_PRODUCTS", "VAT_ID = :VID", "SID"};

// The update of one row; a condition every moved row must also meet belongs here.
std::string RowUpdate(const TableMove& move)
{
    return std::string("update ") + move.table + " set " + move.newCode + " where " + move.key + " = :ID";
}

// One statement moves a whole list of rows: an execute block reads the ids from a text and updates
// row by row inside the database, so a run makes a few hundred round trips instead of one or more
// per node. ("where <key> in (...)" would change the same rows, but Firebird 3 checks such a list
// element by element for every row it finds, and a list long enough to save round trips costs more
// in the database than it saves.) The text is in no character set, so that finding a comma and
// cutting out an id count bytes and not letters.
constexpr std::size_t IdListBytes = 8000;

std::string MoveStatement(const TableMove& move)
{
    return "execute block (IDS varchar(" + std::to_string(IdListBytes) + ") character set NONE = ?, VID integer = ?)\r\n"
           "as\r\n"
           "  declare START_AT integer = 1;\r\n"
           "  declare COMMA_AT integer;\r\n"
           "  declare ID type of column " + move.table + "." + move.key + ";\r\n"
           "begin\r\n"
           "  while (START_AT <= char_length(IDS)) do\r\n"
           "  begin\r\n"
           "    COMMA_AT = position(',', IDS, START_AT);\r\n"
           "    if (COMMA_AT = 0) then\r\n"
           "      COMMA_AT = char_length(IDS) + 1;\r\n"
           "    ID = substring(IDS from START_AT for COMMA_AT - START_AT);\r\n"
           "    " + RowUpdate(move) + ";\r\n"
           "    START_AT = COMMA_AT + 1;\r\n"
           "  end\r\n"
           "end";
}

// Moves the rows with these ids, in id order: close to the order they lie in the database, so that
// once a table outgrows the engine's page cache the same pages are not read and written again and
// again.
void MoveRows(Query& q1, const TableMove& move, int newVID, std::vector<std::int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    const std::string statement = MoveStatement(move);
    std::string list;
    auto flush = [&] {
        q1.Close();
        q1.SetBlockSQL(statement);
        q1.SetParamText(0, list);
        q1.SetParamInt(1, newVID);
        q1.ExecSQL();
        q1.Close();
        list.clear();
    };
    for (const std::int64_t id : ids) {
        const std::string text = std::to_string(id);
        if (!list.empty() && list.size() + 1 + text.size() > IdListBytes)
            flush();
        if (!list.empty())
            list += ',';
        list += text;
    }
    if (!list.empty())
        flush();
}

struct MoveCounts {
    int departments[3] = {0, 0, 0};
    int products = 0;
};

// Every ticked node's own row, then every ticked product. A product listed under several nodes is
// moved once: the same final row with a third of the work.
MoveCounts MoveTickedRows(const ChangeoverContext& c)
{
    MoveCounts counts;
    std::vector<std::int64_t> departments[3];
    std::unordered_set<std::int64_t> productsMoved;
    std::vector<std::int64_t> products;
    for (const int id : c.tree.TreeOrder()) {
        const TreeNode& node = c.tree.Node(id);
        if (node.StateIndex == StateTicked)
            departments[node.Level < 0 ? 0 : node.Level > 2 ? 2 : node.Level].push_back(node.Data);
        const std::string section = c.tree.Key(id);
        c.store.ForEachEntry(section, [&](const std::string& ident, const std::string& value) {
            if (!YNToBool(value))
                return;
            const std::int64_t sid = ProductIdOfIdent(ident);
            if (productsMoved.insert(sid).second)
                products.push_back(sid);
        });
    }
    for (int level = 0; level < 3; ++level) {
        counts.departments[level] = static_cast<int>(departments[level].size());
        MoveRows(c.q1, DepartmentMoves[level], c.newVID, std::move(departments[level]));
    }
    counts.products = static_cast<int>(products.size());
    MoveRows(c.q1, ProductMove, c.newVID, std::move(products));
    return counts;
}

// One line per run: Firebird's messages span several lines.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char ch : text) {
        if (ch == '\r' || ch == '\n') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += ch;
        }
    }
    return line;
}

void Audit(const std::string& backupFile, const ChangeoverContext& c, const MoveCounts& counts, const std::string& outcome)
{
    debugLog(OneLine("Changeover run: backup " + backupFile + ", new VAT code " + IntToText(c.newVID) + ", departments " +
                     IntToText(counts.departments[0]) + ", sub-departments " + IntToText(counts.departments[1]) +
                     ", third-level departments " + IntToText(counts.departments[2]) + ", products " +
                     IntToText(counts.products) + ": " + outcome),
             0, "");
}

std::string TriggerStillOffMessage(const std::string& reason)
{
    return "The department trigger TAU_DEPT is still inactive: switching it on again failed.\r\n\r\n" + reason +
           "\r\n\r\nIt will be switched on at the next start of this program.";
}

bool DateGateClosed(const ChangeoverContext& c)
{
    return BeforeStartDate(c.now()) && readRegInteger("Tarnwell", "", 0) < 1;
}

bool TakeBackup(std::string& backupFile, IDialogs& dialogs)
{
    CBackup backup(DatabaseInUse(false), dialogs);
    return backup.Backup(backupFile, bmStandard, 0, 0, "");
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

// Every ticked row in one transaction: committed when all succeed, rolled back otherwise.
MoveResult MoveInOneTransaction(ChangeoverContext& c)
{
    MoveResult result;
    try {
        if (c.afterTriggerOff)
            c.afterTriggerOff();
        c.conx.StartTransaction();
        result.counts = MoveTickedRows(c);
        c.conx.Commit();
        result.moved = true;
    } catch (...) {
        result.failure = CurrentError();
        result.counts = {};
        try {
            c.q1.Close();
            c.conx.Rollback();
        } catch (...) {
        }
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
    if (!TakeBackup(backupFile, c.dialogs)) {
        Audit(backupFile, c, {}, "backup failed, nothing changed");
        c.dialogs.ShowInfo(BackupFailedMessage, "");
        return true;
    }

    MoveResult result;
    {
        // Nothing has changed yet: a failure to switch the trigger off ends the run with it on.
        const TriggerMarker marker(c.markerFolder);
        std::optional<DepartmentTriggerOff> triggerOff;
        try {
            triggerOff.emplace(c.conx, c.q1, marker, DatabaseInUse(true));
        } catch (const TriggerSwitchFailed& error) {
            Audit(backupFile, c, {}, std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what());
            throw;
        } catch (...) {
            Audit(backupFile, c, {}, "stopped, nothing changed: " + CurrentError());
            throw;
        }

        result = MoveInOneTransaction(c);

        // Whatever happened above, the trigger goes back on.
        result.triggerFailure = triggerOff->SwitchOn();
        if (!result.triggerFailure.empty())
            debugLog(OneLine("The department trigger TAU_DEPT is still inactive: " + result.triggerFailure), 0, "");
    }

    Audit(backupFile, c, result.counts, result.Outcome());
    return Report(c.dialogs, result);
}

void RepairTriggerAfterCrash(Connection& conx, Query& q1, IDialogs& dialogs, const std::string& markerFolder)
{
    const TriggerMarker marker(markerFolder);
    if (!marker.Exists())
        return;
    if (!conx.Connected())
        ConnectToBackOffice(conx);
    const std::string database = DatabaseInUse(true);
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
