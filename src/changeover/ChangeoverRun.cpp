#include "ChangeoverRun.h"

#include "BackOfficeConnection.h"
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
#include "TransactionHolder.h"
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

int CountTickedNodes(const DepartmentTree& tree)
{
    int ticked = 0;
    for (int node = 0; node < tree.Count(); ++node)
        ticked += tree.Node(node).StateIndex == StateTicked ? 1 : 0;
    return ticked;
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
void MoveProducts(Query& q1, int newVID, std::vector<std::int64_t> sids,
                  const std::function<void(std::size_t done, std::size_t total)>& moved)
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
    moved(0, sids.size());
    for (std::size_t first = 0; first < sids.size(); first += BatchSize) {
        const std::size_t count = std::min(BatchSize, sids.size() - first);
        q1.Close();
        q1.SetSQL(count == BatchSize ? fullBatch : statement(count));
        q1.SetParamInt(0, newVID);
        for (std::size_t i = 0; i < count; ++i)
            q1.SetParamInt(static_cast<int>(i + 1), sids[first + i]);
        q1.ExecSQL();
        q1.Close();
        moved(first + count, sids.size());
    }
}

// Every ticked node's own row in tree order, then every ticked product. A product listed under
// several nodes is moved once: the same final row with a third of the work.
MoveCounts MoveTickedRows(const ChangeoverContext& c)
{
    MoveCounts counts;
    const int departmentsTicked = CountTickedNodes(c.tree);
    int departmentsMoved = 0;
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
            ProgressOf(c).Show("Moving departments", ++departmentsMoved, departmentsTicked, false);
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
    MoveProducts(c.q1, c.newVID, std::move(products), [&](std::size_t done, std::size_t total) {
        ProgressOf(c).Show("Moving products", static_cast<std::int64_t>(done), static_cast<std::int64_t>(total), false);
    });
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

std::string TriggerStillOffMessage(const TriggerOnOutcome& on)
{
    const std::string reason = on.triggerBusy ? "Another program was changing the trigger at the same moment." : on.triggerFailure;
    return "The department trigger TAU_DEPT is still inactive: switching it on again failed.\r\n\r\n" + reason +
           "\r\n\r\nIt will be switched on at the next start of this program.";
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

// Every ticked row in one transaction: committed when all succeed, rolled back otherwise.
MoveResult MoveInOneTransaction(ChangeoverContext& c)
{
    MoveResult result;
    try {
        if (c.afterTriggerOff)
            c.afterTriggerOff();
        c.conx.StartTransaction(RunTransactionOptions());
        result.counts = MoveTickedRows(c);
        ProgressOf(c).Show("Saving the changes", 0, 0, false);
        c.conx.Commit();
        result.moved = true;
    } catch (...) {
        result.failure = CurrentError();
        const std::optional<RowInUse> inUse = RowInUseOf(c.q1); // before q1 runs anything else
        result.counts = {};
        try {
            c.q1.Close();
            c.conx.Rollback();
        } catch (...) {
        }
        if (inUse)
            result.inUse = DescribeRowInUse(c.conx, c.tree, c.store, *inUse);
    }
    return result;
}

// Nothing has changed yet when it starts: a failure to switch the trigger off ends the run with it
// on. From here on there is no Cancel. Whatever happens to the moves, the trigger goes back on.
MoveResult MoveWithTriggerOff(ChangeoverContext& c, const std::string& backupFile)
{
    MoveResult result;
    ProgressOf(c).Show("Switching the department trigger off", 0, 0, false);
    const TriggerMarker marker(c.markerFolder);
    std::optional<DepartmentTriggerOff> triggerOff;
    try {
        triggerOff.emplace(c.conx, c.q1, marker, c.conx.Database());
    } catch (const TriggerSwitchFailed& error) {
        Audit(backupFile, c, {}, std::string("stopped, nothing changed: the trigger could not be switched off: ") + error.what());
        if (!error.Busy())
            throw;
        result.triggerBusy = TriggerBusyMessage(c.conx, error);
        return result;
    } catch (...) {
        Audit(backupFile, c, {}, "stopped, nothing changed: " + CurrentError());
        throw;
    }

    result = MoveInOneTransaction(c);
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
        Audit("(none)", c, {}, "not started: " + lock.Refusal());
        c.dialogs.ShowWarning(lock.Refusal(), "");
        return false;
    }

    std::string backupFile;
    if (!TakeBackupWithProgress(c.database.localPath, c.dialogs, progress, backupFile)) {
        Audit(backupFile, c, {}, "backup failed, nothing changed");
        c.dialogs.ShowInfo(BackupFailedMessage, "");
        return true;
    }
    if (progress.CancelRequested()) {
        Audit(backupFile, c, {}, "cancelled after the backup, nothing changed");
        c.dialogs.ShowInfo(CancelledMessage, "");
        return false;
    }

    // The database work runs beside the progress window: a statement may wait seconds for a row
    // another program holds, and the window must stay painted meanwhile.
    const MoveResult result = RunBesideProgress(progress, [&](IProgress& relay) {
        ChangeoverContext onItsThread = c;
        onItsThread.progress = &relay;
        return MoveWithTriggerOff(onItsThread, backupFile);
    });
    if (!result.triggerBusy.empty()) {
        c.dialogs.ShowWarning(result.triggerBusy, "");
        return false;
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
