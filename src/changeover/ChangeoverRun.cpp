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

const char* DepartmentUpdate(int level)
{
    switch (level) {
    case 0:
        return "update TBL_DEPARTMENTS set VAT_ID = :VID1, PURCH_VAT = :VID2\r\n where DEPT_ID = :DID";
    case 1:
        return "update TBL_SUB_DEPARTMENTS set SALES_VID = :VID, PURCH_VID = :VID2\r\n where SUB_DEPT = :DID";
    default:
        return "update TBL_L3DEPARTMENTS set SALES_VID = :VID1, PURCH_VID = :VID2\r\n where L3DID = :DID";
    }
}

struct MoveCounts {
    int departments[3] = {0, 0, 0};
    int products = 0;
};

// Ticked products move in batches: "... where SID in (...)" changes exactly the rows that one
// update per product would, with one execution per batch instead of one per product. Full
// batches share one prepared statement; the last, shorter one has its own. Products go in SID
// order, which is close to the order they lie in the database: in tree order the same pages are
// read and written again and again once the table outgrows the engine's page cache.
void MoveProducts(Query& q1, int newVID, std::vector<std::int64_t> sids)
{
    constexpr std::size_t BatchSize = 16;
    auto statement = [](std::size_t count) {
        if (count == 1)
            return std::string("update TBL_PRODUCTS set VAT_ID = :VID where SID = :SID");
        std::string text = "update TBL_PRODUCTS set VAT_ID = :VID where SID in (";
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? ", :SID" : ":SID") + std::to_string(i + 1);
        return text + ")";
    };
    const std::string fullBatch = statement(BatchSize);
    std::sort(sids.begin(), sids.end());
    for (std::size_t first = 0; first < sids.size(); first += BatchSize) {
        const std::size_t count = std::min(BatchSize, sids.size() - first);
        q1.Close();
        q1.SetSQL(count == BatchSize ? fullBatch : statement(count));
        q1.SetParamInt(0, newVID);
        for (std::size_t i = 0; i < count; ++i)
            q1.SetParamInt(static_cast<int>(i + 1), sids[first + i]);
        q1.ExecSQL();
        q1.Close();
    }
}

// Every ticked node's own row in tree order, then every ticked product. A product listed under
// several nodes is moved once: the same final row with a third of the work.
MoveCounts MoveTickedRows(const ChangeoverContext& c)
{
    MoveCounts counts;
    std::unordered_set<std::int64_t> productsMoved;
    std::vector<std::int64_t> products;
    for (const int id : c.tree.TreeOrder()) {
        const TreeNode& node = c.tree.Node(id);
        if (node.StateIndex == StateTicked) {
            c.q1.Close();
            c.q1.SetSQL(DepartmentUpdate(node.Level));
            c.q1.SetParamInt(0, c.newVID);
            c.q1.SetParamInt(1, c.newVID);
            c.q1.SetParamInt(2, node.Data);
            c.q1.ExecSQL();
            c.q1.Close();
            ++counts.departments[node.Level < 0 ? 0 : node.Level > 2 ? 2 : node.Level];
        }
        const std::string section = c.tree.Key(id);
        c.store.ForEachEntry(section, [&](const std::string& ident, const std::string& value) {
            if (!YNToBool(value))
                return;
            const std::int64_t sid = ProductIdOfIdent(ident);
            if (productsMoved.insert(sid).second)
                products.push_back(sid);
        });
    }
    counts.products = static_cast<int>(products.size());
    MoveProducts(c.q1, c.newVID, std::move(products));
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
